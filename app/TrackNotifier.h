#pragma once

#include "app/GLibThread.h"

#include <mutex>
#include <optional>
#include <string>

typedef struct _NotifyNotification NotifyNotification;

// Desktop notifications of the track that starts playing, through libnotify, on a GLib thread of its
// own, so that a notification server slow to answer never holds up the UI thread. There is one
// notification: each new one replaces it, so tracks never stack up, and it is closed when the
// notifier goes. Without a bus or a server the first failure is logged and the radio plays on.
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
    std::mutex m_mutex;
    std::optional<Track> m_pending; // under m_mutex
    bool m_bPosted = false;         // under m_mutex

    // The notifier's thread only.
    NotifyNotification* m_pNotification = nullptr;
    bool m_bFailureLogged = false;
};
