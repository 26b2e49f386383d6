#pragma once

#include "app/SignInSequence.h"
#include "app/StartUp.h"
#include "app/terminal/StatusLine.h"
#include "app/terminal/TerminalInput.h"
#include "app/terminal/TerminalKeyDecoder.h"
#include "base/MessageTable.h"
#include "platform/MessageQueue.h"
#include "platform/Registry.h"
#include "player/PlayerEvents.h"
#include "session/SessionView.h"

#include <cstdint>
#include <memory>
#include <string>

struct Settings;
class WMPPlayer;
class DesktopMedia;
class OwnServiceKeepAlive;
class VelmaraPhone;
struct VelmaraTrack;

// The radio without a window: the same session, queue, player and sign-in as the window client,
// with one line per track on standard output and single keys on a terminal.
class TerminalRadio : public SessionView, public PlayerEvents
{
public:
    static constexpr int kExitDone = ExitStatus::kDone;
    static constexpr int kExitFailure = ExitStatus::kFailure;
    static constexpr int kExitUsage = ExitStatus::kUsage;

    // The settings are the run's own: with no service set, they come to point at the own service.
    explicit TerminalRadio(Settings& settings);
    ~TerminalRadio() override;

    // Signs in, plays, and returns the exit status once the listener quits, the track count is
    // reached, a signal arrives or a failure cannot be got past.
    int run();

    // SessionView.
    void showWaiting() override;
    void followCurrentTrack() override;
    bool showsAlbumArt() const override;

    // PlayerEvents: forwarded to the session, counting the tracks that play to their end.
    void markPlaybackStarted() override;
    void markWaitingForPlayback() override;
    void handlePlaybackError() override;
    void nextTrack() override;
    void preparedTrackStarted() override;
    void statusChanged() override;

private:
    void dispatch(const platform::Message& message);
    void afterSignIn();
    void chooseFirstStation();
    void playStation(int index);
    // A byte, or one of TerminalKeyDecoder's keys.
    void handleKey(int key);
    void skip();
    void handleStationChoiceKey(char key);
    void handleCompletion(const platform::Message& message);
    void showStations();
    void say(const std::string& line);
    void sayMessage(int id);
    void updateStatusLine();
    void quit(int status);

    Settings& m_settings;
    platform::Registry m_registry;
    MessageTable m_messages;
    // Held apart so that a worker that outlives the shutdown wait can keep it (see the destructor).
    std::unique_ptr<platform::MessageQueue> m_pQueueOwner;
    platform::MessageQueue& m_queue;
    std::unique_ptr<VelmaraPhone> m_pPhone;
    std::unique_ptr<WMPPlayer> m_pPlayer;
    std::unique_ptr<SignInSequence> m_pSignIn;
    std::unique_ptr<DesktopMedia> m_pDesktop;
    std::unique_ptr<OwnServiceKeepAlive> m_pOwnService; // when no service is set
    TerminalInput m_input;
    TerminalKeyDecoder m_keys;
    StatusLine m_statusLine;
    std::string m_strPlayerNote; // what the player does instead of playing ("Buffering (40%)")
    // The player's last answer of how far the track has got: -1 when not known.
    std::int64_t m_iElapsedMs = -1;
    std::int64_t m_iTotalMs = -1;
    std::uint64_t m_uProgressSerial = 0; // the track it is of
    bool m_bInteractive = false;
    bool m_bChoosingStation = false;
    bool m_bIdlePromptShown = false;
    std::string m_strStationDigits;
    int m_iTracksEnded = 0;
    const VelmaraTrack* m_pLastAnnounced = nullptr;
    int m_iLastAnnouncedIndex = -1;
    bool m_bQuitting = false;
    int m_iExitStatus = kExitDone;
};
