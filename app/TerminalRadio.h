#pragma once

#include "app/MessageTable.h"
#include "app/SignInSequence.h"
#include "app/TerminalInput.h"
#include "platform/MessageQueue.h"
#include "platform/Registry.h"
#include "player/PlayerEvents.h"
#include "session/SessionView.h"

#include <memory>
#include <string>

struct Settings;
class VelmaraPhone;
class WMPPlayer;
struct VelmaraTrack;

// The radio without a window: the same session, queue, player and sign-in as the window client,
// with one line per track on standard output and single keys on a terminal.
class TerminalRadio : public SessionView, public PlayerEvents
{
public:
    static constexpr int kExitDone = 0;
    static constexpr int kExitFailure = 1;
    static constexpr int kExitUsage = 2;

    explicit TerminalRadio(const Settings& settings);
    ~TerminalRadio() override;

    // Signs in, plays, and returns the exit status once the listener quits, the track count is
    // reached, a signal arrives or a failure cannot be got past.
    int run();

    // SessionView.
    void showWaiting() override;
    void followCurrentTrack() override;

    // PlayerEvents: forwarded to the session, counting the tracks that play to their end.
    void markPlaybackStarted() override;
    void markWaitingForPlayback() override;
    void handlePlaybackError() override;
    void nextTrack() override;
    void statusChanged() override;

private:
    void dispatch(const platform::Message& message);
    void afterSignIn();
    void chooseFirstStation();
    void playStation(int index);
    void handleKey(char key);
    void handleStationChoiceKey(char key);
    void handleCompletion(const platform::Message& message);
    void showStations();
    void say(const std::string& line);
    void sayMessage(int id);
    void showStatusLine(const std::string& text);
    void clearStatusLine();
    void quit(int status);

    const Settings& m_settings;
    platform::Registry m_registry;
    MessageTable m_messages;
    // Held apart so that a worker that outlives the shutdown wait can keep it (see the destructor).
    std::unique_ptr<platform::MessageQueue> m_pQueueOwner;
    platform::MessageQueue& m_queue;
    std::unique_ptr<VelmaraPhone> m_pPhone;
    std::unique_ptr<WMPPlayer> m_pPlayer;
    std::unique_ptr<SignInSequence> m_pSignIn;
    TerminalInput m_input;
    bool m_bInteractive = false;
    bool m_bStatusShown = false;
    bool m_bChoosingStation = false;
    bool m_bIdlePromptShown = false;
    std::string m_strStationDigits;
    int m_iTracksEnded = 0;
    const VelmaraTrack* m_pLastAnnounced = nullptr;
    int m_iLastAnnouncedIndex = -1;
    bool m_bQuitting = false;
    int m_iExitStatus = kExitDone;
};
