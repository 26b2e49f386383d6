#pragma once

#include "app/desktop/GLibThread.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;
typedef struct _GError GError;

namespace platform {
class MessageQueue;
}

// What the desktop's media controls are shown: one snapshot of the player, made on the UI thread.
// Text is printable UTF-8 already.
struct MprisState
{
    enum class Status
    {
        Stopped,
        Playing,
        Paused
    };

    Status status = Status::Stopped;
    std::uint64_t trackSerial = 0; // 0: no track
    std::string title;
    std::string artist;
    std::string album;
    std::string artUrl;         // a file:// URL, or empty
    std::int64_t lengthUs = -1; // -1: not known
    std::int64_t positionUs = 0;
    std::chrono::steady_clock::time_point sampledAt{}; // when positionUs was read
    bool positionMoves = false;                        // playing, and not held for buffering
    double volume = 0.0;                               // 0 to 1
    bool canGoNext = false;
    bool canPlay = false;
    bool canPause = false;
};

// The commands the media controls hand to the UI thread: UM_MPRIS_COMMAND with one of these as
// wParam. kMprisSetVolume carries the volume (0 to 100) as lParam.
enum MprisCommand : std::uintptr_t
{
    kMprisPlay = 1,
    kMprisPause,
    kMprisPlayPause,
    kMprisStop,
    kMprisNext,
    kMprisSetVolume
};

// The MPRIS2 player on the session bus (org.mpris.MediaPlayer2.velmara): the two interfaces on
// /org/mpris/MediaPlayer2, answered on a GLib thread of its own from the last published snapshot.
// Method calls and volume changes never touch the session there: they are posted to the queue as
// UM_MPRIS_COMMAND (Raise as UM_RAISE_WINDOW, Quit as the quit message given), and the UI thread
// publishes what came of them. Without a session bus it logs one line and does nothing more.
class MprisService
{
public:
    struct Options
    {
        bool canRaise = false;
        std::uint32_t quitMessage = 0;
        std::string busName = "org.mpris.MediaPlayer2.velmara";
    };

    MprisService(platform::MessageQueue& queue, Options options);
    ~MprisService();
    MprisService(const MprisService&) = delete;
    MprisService& operator=(const MprisService&) = delete;

    // Connects and takes the bus name on the service's thread; returns at once. A name that another
    // program holds gives way to one with ".instance<pid>" appended, as MPRIS asks.
    void start();
    // Leaves the bus and ends the thread.
    void stop();

    // UI thread: the player as it is now. Each property that differs from the last snapshot is
    // announced with PropertiesChanged (Position excepted, which clients read when they need it).
    void publish(const MprisState& state);

    // The name taken on the bus, empty while there is none.
    std::string busName() const;
    // Connecting found no session bus: nothing on this machine can see what is published.
    bool lacksBus() const;

    // The object path of a track's id in the metadata.
    static std::string trackObjectPath(std::uint64_t trackSerial);

private:
    void connect();
    void disconnect();
    void emitChanges();
    GVariant* property(const MprisState& state, const char* interface, const char* name) const;
    void post(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

    static void onMethodCall(GDBusConnection* connection, const char* sender, const char* path,
                             const char* interface, const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, void* self);
    static GVariant* onGetProperty(GDBusConnection* connection, const char* sender, const char* path,
                                   const char* interface, const char* name, GError** error, void* self);
    static int onSetProperty(GDBusConnection* connection, const char* sender, const char* path,
                             const char* interface, const char* name, GVariant* value, GError** error,
                             void* self);

    platform::MessageQueue& m_queue;
    const Options m_options;
    GLibThread m_thread;

    // The service's thread only.
    GDBusConnection* m_pConnection = nullptr;
    unsigned m_uRootId = 0;
    unsigned m_uPlayerId = 0;

    mutable std::mutex m_mutex;
    MprisState m_state;              // under m_mutex
    std::set<std::string> m_changed; // Player properties not yet announced; under m_mutex
    bool m_bEmitPosted = false;      // under m_mutex
    bool m_bConnected = false;       // under m_mutex
    bool m_bLacksBus = false;        // under m_mutex
    std::string m_strBusName;        // under m_mutex
};
