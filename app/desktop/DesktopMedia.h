#pragma once

#include "app/desktop/MprisService.h"
#include "app/desktop/SleepWatch.h"
#include "app/desktop/TrackArt.h"
#include "app/desktop/TrackNotifier.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {
class MessageQueue;
struct Message;
} // namespace platform
class VelmaraPhone;
class WMPPlayer;

// What the desktop sees of the radio, for either front end: the MPRIS2 media controls, the album art
// they and the notifications show, and the track notifications. UI thread only: refresh() reads the
// session and the player and tells the desktop what changed; handleCommand() carries out what the
// media controls asked for. The session and the player must outlive it.
class DesktopMedia
{
public:
    struct Options
    {
        bool canRaise = false;           // Raise brings a window forward
        std::uint32_t quitMessage = 0;   // posted on Quit
        bool notify = false;             // announce new tracks at all
        std::function<bool()> notifyNow; // and whether at this moment (empty: always)
    };

    enum class Outcome
    {
        Done,
        // The listener asked for the next track: the front end skips as its own key does, so that a
        // refused skip shows its message there.
        Skip
    };

    DesktopMedia(platform::MessageQueue& queue, VelmaraPhone& phone, WMPPlayer& player, Options options);
    ~DesktopMedia();
    DesktopMedia(const DesktopMedia&) = delete;
    DesktopMedia& operator=(const DesktopMedia&) = delete;

    // After every message the front end handles; cheap when nothing changed.
    void refresh();
    // UM_MPRIS_COMMAND.
    Outcome handleCommand(const platform::Message& message);

    const MprisService& service() const { return m_service; }
    // "Song — Artist · Velmara" while a track plays or is paused (an ad's own title), else "Velmara":
    // the same names the media controls and the notification carry.
    std::string windowTitle() const;
    // False once it is known that there is no session bus: then neither the media controls nor the
    // notifications (which need the same bus) can show the art written for them. While the bus is
    // still being looked for, true, so that the first track's art is not lost to the race.
    bool publishesArt() const { return !m_service.lacksBus(); }

private:
    // The snapshot of now; started tells whether its track has begun to play.
    MprisState readState(bool& started);
    void updateArt(std::uint64_t trackSerial, const TrackArt::Pixels* pixels);
    void announce(const MprisState& state, bool started);
    void play();
    bool pause();

    VelmaraPhone& m_phone;
    WMPPlayer& m_player;
    const Options m_options;
    MprisService m_service;
    std::unique_ptr<TrackNotifier> m_pNotifier;
    SleepWatch m_sleep;
    TrackArt m_art;
    std::uint64_t m_uArtSerial = 0; // the track whose art was last written (0: none)
    MprisState m_last;
    // Stop holds the stream as a pause does, and says so until play resumes.
    bool m_bStopped = false;
    std::uint64_t m_uAnnouncedSerial = 0;
    bool m_bAnnounced = false;
    bool m_bAnnouncedArt = false;
};
