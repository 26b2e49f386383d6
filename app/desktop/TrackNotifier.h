#pragma once

#include "app/desktop/GLibThread.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;

// Desktop notifications of the track that starts playing, through the desktop's notification service
// on the session bus, on a GLib thread of its own, so that a service slow to answer never holds up
// the UI thread. There is one notification: each new one replaces it, so tracks never stack up, and it
// is closed when the notifier goes. Without a bus or a server the first failure is logged and the
// radio plays on. Going away is bounded whatever the service does: a call still waiting is cancelled,
// and the closing call waits a fraction of a second at most.
class TrackNotifier
{
public:
    struct Track
    {
        std::string title;
        std::string artist;
        std::string album;
        std::string artUrl; // file:// URL of the art, or empty
    };

    TrackNotifier();
    ~TrackNotifier();
    TrackNotifier(const TrackNotifier&) = delete;
    TrackNotifier& operator=(const TrackNotifier&) = delete;

    // Shows the track, replacing what was shown. Shows that have not gone out yet are passed over
    // for the latest.
    void show(Track track);

private:
    void showPending();
    void shutdown();

    GLibThread m_thread;
    GCancellable* m_pCancellable; // cancelled, from any thread, when the notifier goes
    std::mutex m_mutex;
    std::optional<Track> m_pending; // under m_mutex
    bool m_bPosted = false;         // under m_mutex

    // The notifier's thread only.
    GDBusConnection* m_pBus = nullptr;
    std::uint32_t m_uNotificationId = 0; // the service's id of the one notification, 0 before it
    bool m_bFailureLogged = false;
};
