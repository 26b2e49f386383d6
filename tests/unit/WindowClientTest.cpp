/*
 * Drives the windowed client headless through HeadlessClient, which records what each screen
 * receives in a RecordingScreen. The tests check how the main window routes messages, switches
 * screens, paints partial areas, logs frames, raises the idle prompt and follows the backlight.
 * The fixture builds and initialises a 240x320 client in a temporary folder; teardown destroys the
 * client, waits for worker threads and puts the system clock back. Tests call windowProc, which
 * applies the window's own handling, or dispatch, and drain() replays whatever has been posted to
 * the shared queue. The WindowClientStart tests check that a start failing at its audio sink
 * reports failure and still shuts down.
 */
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/Idle.h"
#include "base/KeyCodes.h"
#include "base/Messages.h"
#include "base/TimeUtils.h"
#include "protocol/ResultCodes.h"
#include "session/VelmaraPhone.h"
#include "session/WorkerThread.h"
#include "tests/support/HeadlessClient.h"
#include "ui/ScreenIndex.h"
#include "ui/StillListeningScreen.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class WindowClientTest : public ::testing::Test
{
protected:
    WindowClientTest()
        : m_settings(HeadlessClient::settingsFor(m_folder, 240, 320)),
          m_pClient(std::make_unique<HeadlessClient>(m_settings, m_queue))
    {
        EXPECT_TRUE(m_pClient->initInstance());
    }
    ~WindowClientTest() override
    {
        // The client is destroyed before the wait, so the wait covers threads it leaves behind.
        // The clock is reset afterwards, so a fixed time set by a test cannot reach the next one.
        m_pClient.reset();
        waitForWorkerThreads(std::chrono::seconds(10));
        platform::clock::useSystemTime();
    }

    // Runs what is queued now through the client, as its loop does.
    void drain()
    {
        platform::Message message;
        // peek takes each message off the queue, so the loop ends once the queue is empty. WM_QUIT
        // is dropped rather than dispatched.
        while (m_queue.peek(message)) {
            if (message.message != WM_QUIT)
                m_pClient->dispatch(message);
        }
    }

    // Returns the RecordingScreen of whichever screen is current at call time.
    RecordingScreen& current() { return *m_pClient->recorder(m_pClient->currentScreenIndex()); }

    // Collects the wParam of every message of one kind a screen has received, in arrival order.
    std::vector<std::uint32_t> received(RecordingScreen& screen, std::uint32_t kind)
    {
        std::vector<std::uint32_t> found;
        for (const auto& message : screen.messages) {
            if (message.message == kind)
                found.push_back(static_cast<std::uint32_t>(message.wParam));
        }
        return found;
    }

    TempFolder m_folder;
    Settings m_settings;
    platform::MessageQueue m_queue;
    std::unique_ptr<HeadlessClient> m_pClient;
};

TEST_F(WindowClientTest, TheWarningComesFirstUntilItIsSwitchedOff)
{
    // A first start shows the warning. With skipWarning set to 1 in the registry, a second client
    // on the same settings opens on the login screen.
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_WARNING);
    m_pClient->registry().setDword("skipWarning", 1);
    HeadlessClient again(m_settings, m_queue);
    ASSERT_TRUE(again.initInstance());
    EXPECT_EQ(again.currentScreenIndex(), SCREEN_LOGIN);
}

TEST_F(WindowClientTest, SwitchingScreensIgnoresBadAndCurrentIndexesAndReusesScreens)
{
    RecordingScreen& warning = current();
    EXPECT_EQ(warning.activations, 1);
    // -1 and 9 are out of range and SCREEN_WARNING is already current, so none of the three
    // switches activates or deactivates anything.
    for (int index : {-1, 9, static_cast<int>(SCREEN_WARNING)})
        m_pClient->switchScreen(index);
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_WARNING);
    EXPECT_EQ(warning.activations, 1);
    EXPECT_EQ(warning.deactivations, 0);

    m_pClient->switchScreen(SCREEN_STATIONS);
    // The stations screen object is remembered to prove that coming back reuses it.
    Screen* stations = m_pClient->screenAt(SCREEN_STATIONS);
    m_pClient->switchScreen(SCREEN_WARNING);
    m_pClient->switchScreen(SCREEN_STATIONS);
    EXPECT_EQ(m_pClient->screenAt(SCREEN_STATIONS), stations);
    // The warning was activated at start and again on return, and deactivated on each of the two
    // switches to stations.
    EXPECT_EQ(warning.activations, 2);
    EXPECT_EQ(warning.deactivations, 2);
    // A screen never switched to has not been created.
    EXPECT_EQ(m_pClient->screenAt(SCREEN_PLAYER), nullptr);
}

TEST_F(WindowClientTest, TheWindowProcedureKeepsItsOwnMessagesFromTheScreen)
{
    RecordingScreen& screen = current();
    // Retries and re-logins of the playlist are the main window's business.
    for (ResultCode code : {VELMARA_RETRYING_PLAYLIST, VELMARA_REAUTHENTICATING})
        m_pClient->windowProc({UM_TRACKS_DONE, static_cast<std::uintptr_t>(code), 0});
    // Neither code reaches the screen.
    EXPECT_TRUE(received(screen, UM_TRACKS_DONE).empty());

    // A drag that reports the same position twice is one drag step; none without a stylus-down.
    const std::intptr_t at = 10 | (20 << 16);
    m_pClient->windowProc({WM_MOUSEMOVE, 0, at});
    EXPECT_TRUE(received(screen, UM_STYLUS_DRAG).empty());
    m_pClient->windowProc({WM_LBUTTONDOWN, 1, 5 | (5 << 16)});
    m_pClient->windowProc({WM_MOUSEMOVE, 1, at});
    m_pClient->windowProc({WM_MOUSEMOVE, 1, at});
    // Two moves to the same point after a down make one drag step. The screen still gets all three
    // raw moves, the first of them without a button.
    EXPECT_EQ(received(screen, UM_STYLUS_DRAG).size(), 1u);
    EXPECT_EQ(received(screen, WM_MOUSEMOVE).size(), 3u);

    // The idle timer never reaches a screen; a screen's own timer does.
    m_pClient->windowProc({WM_TIMER, IDLE_TIMER_ID, 0});
    m_pClient->windowProc({WM_TIMER, 100, 0});
    // Only timer 100 arrived.
    EXPECT_EQ(received(screen, WM_TIMER), std::vector<std::uint32_t>{100});

    // A volume key changes the volume and is not seen; the same key from the pad is.
    const int volume = m_pClient->phone().m_iVolume;
    // kVolumeKeyBit in lParam marks a dedicated volume key, which raises m_iVolume and goes no
    // further.
    m_pClient->windowProc({WM_KEYUP, VK_UP, kVolumeKeyBit});
    EXPECT_GT(m_pClient->phone().m_iVolume, volume);
    EXPECT_TRUE(screen.keys.empty());
    // The same VK_UP without the bit is a pad key and is passed on to the screen.
    m_pClient->windowProc({WM_KEYUP, VK_UP, 0});
    EXPECT_EQ(screen.keys, std::vector<std::uintptr_t>{VK_UP});
}

TEST_F(WindowClientTest, APaintOfAPartialRectangleReachesTheScreenAsThatRectangle)
{
    RecordingScreen& screen = current();
    // Flushes the startup paints, so only this test's paints are recorded.
    drain();
    screen.painted.clear();
    const platform::Rect menu{10, 10, 100, 80};
    // With menu registered as a partial area under index 0, invalidating exactly that rectangle
    // paints only it, while any other rectangle paints the whole client rect.
    m_pClient->setPartialRect(0, menu);
    m_pClient->invalidate(menu);
    drain();
    m_pClient->invalidate({0, 0, 5, 5});
    drain();
    ASSERT_EQ(screen.painted.size(), 2u);
    EXPECT_EQ(screen.painted[0], menu);
    EXPECT_EQ(screen.painted[1], m_pClient->clientRect());
}

// The UI tests wait on these lines for a change to be on the screen.
TEST_F(WindowClientTest, EachPresentedFrameIsLoggedWithWhatItCovers)
{
    const std::string log = m_folder.file("presented.log");
    ASSERT_TRUE(setLogDestination(log));
    // This covers a 100x40 area at (10, 20), from right minus left and bottom minus top. An empty
    // rectangle presents the whole 240x320 client area.
    m_pClient->present({10, 20, 110, 60});
    m_pClient->present({});
    setLogDestination("");
    const std::string logged = TempFolder::read(log);
    const std::size_t part = logged.find("Window: presented 100x40 at 10,20\n");
    const std::size_t whole = logged.find("Window: presented 240x320 at 0,0\n");
    EXPECT_NE(part, std::string::npos) << logged;
    EXPECT_NE(whole, std::string::npos) << logged;
    // The log lines appear in present order.
    EXPECT_LT(part, whole) << logged;
}

TEST_F(WindowClientTest, AnIdleListenerIsAskedOnceThePlayerScreenExists)
{
    // A fixed clock makes idleness a matter of advancing time, counted from the interaction
    // recorded here.
    platform::clock::setFixedTime(localFileTime());
    recordInteraction();
    VelmaraPhone& phone = m_pClient->phone();
    // 1800 s after the interaction is not yet idle, but one more second is.
    platform::clock::advance(1800ULL * kFileTimeUnitsPerSecond);
    EXPECT_FALSE(isIdle());
    platform::clock::advance(1ULL * kFileTimeUnitsPerSecond);
    EXPECT_TRUE(isIdle());

    // The advance refuses, but without a player screen nobody is asked yet.
    phone.nextTrack();
    ASSERT_TRUE(phone.m_bIdlePaused);
    m_pClient->windowProc({WM_TIMER, IDLE_TIMER_ID, 0});
    // The idle tick leaves the warning in place while no player screen exists.
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_WARNING);

    // Once the player screen has been created, the next tick opens the still-listening prompt.
    m_pClient->switchScreen(SCREEN_PLAYER);
    m_pClient->windowProc({WM_TIMER, IDLE_TIMER_ID, 0});
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_STILL_LISTENING);
    // Asked once: a second tick changes nothing.
    m_pClient->windowProc({WM_TIMER, IDLE_TIMER_ID, 0});
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_STILL_LISTENING);
}

TEST_F(WindowClientTest, TheBacklightFollowsTheWindowAndDecidesWhetherAScreenIsVisible)
{
    m_pClient->switchScreen(SCREEN_PLAYER);
    // With the window visible, the backlight registry value is 0 and only the current screen
    // counts as visible.
    EXPECT_EQ(m_pClient->registry().getDword("backlight"), 0u);
    EXPECT_TRUE(m_pClient->isScreenVisible(SCREEN_PLAYER));
    EXPECT_FALSE(m_pClient->isScreenVisible(SCREEN_STATIONS));

    m_pClient->dispatch({UM_VISIBILITY_CHANGED, 0, 0});
    // wParam 0 means the window was hidden: the backlight value becomes 4 and no screen counts as
    // visible.
    EXPECT_EQ(m_pClient->registry().getDword("backlight"), 4u);
    EXPECT_FALSE(m_pClient->isScreenVisible(SCREEN_PLAYER));

    m_pClient->dispatch({UM_VISIBILITY_CHANGED, 1, 0});
    EXPECT_TRUE(m_pClient->isScreenVisible(SCREEN_PLAYER));

    // A value that is missing or of the wrong type counts as off.
    m_pClient->registry().setString("backlight", "0");
    EXPECT_FALSE(m_pClient->isScreenVisible(SCREEN_PLAYER));
}

TEST(WindowClientStart, AnAudioSinkThatCannotBeSetUpStopsTheStart)
{
    TempFolder folder;
    Settings settings = HeadlessClient::settingsFor(folder, 240, 320);
    // The player setup cannot use this sink, so initInstance must return false.
    settings.audioSink = "no-such-sink-element";
    platform::MessageQueue queue;
    HeadlessClient client(settings, queue);
    EXPECT_FALSE(client.initInstance());
}

// The sign-in's first request goes out before the player is set up; a start that then fails ends with
// that request still on its way, and the client still goes down cleanly.
TEST(WindowClientStart, AStartStoppedByItsAudioSinkEndsWithTheFirstRequestOnItsWay)
{
    TempFolder folder;
    Settings settings = HeadlessClient::settingsFor(folder, 240, 320);
    settings.audioSink = "no-such-sink-element";
    // A port bound and not listening refuses at once, and stays ours for the test.
    const int refusing = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(refusing, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 in a zeroed address lets the system pick a free loopback port, and getsockname then
    // reads which one was chosen.
    ASSERT_EQ(::bind(refusing, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &length), 0);
    settings.host = "127.0.0.1";
    // HTTP and HTTPS both point at the refusing port, so the sign-in request fails quickly
    // whichever scheme it uses.
    settings.httpPort = settings.httpsPort = ntohs(address.sin_port);
    platform::MessageQueue queue;
    {
        // The inner scope destroys the client before its worker threads are waited on.
        auto client = std::make_unique<HeadlessClient>(settings, queue, std::vector<int>{SCREEN_LOGIN});
        client->registry().setDword("skipWarning", 1);
        EXPECT_FALSE(client->initInstance());
        EXPECT_EQ(client->currentScreenIndex(), SCREEN_LOGIN) << "the sign-in had begun";
    }
    // The request left in flight must still finish within 10 s of the client going away.
    EXPECT_TRUE(waitForWorkerThreads(std::chrono::seconds(10)));
    ::close(refusing);
}

TEST(StillListening, OkGoesBackAndPlaysOnExitEnds)
{
    TempFolder folder;
    Settings settings = HeadlessClient::settingsFor(folder, 240, 320);
    platform::MessageQueue queue;
    HeadlessClient client(settings, queue, {SCREEN_STILL_LISTENING});
    ASSERT_TRUE(client.initInstance());
    // The player screen is visited first, so there is a screen to go back to.
    client.switchScreen(SCREEN_PLAYER);
    client.switchScreen(SCREEN_STILL_LISTENING);
    auto* still = dynamic_cast<StillListeningScreen*>(client.screenAt(SCREEN_STILL_LISTENING));
    ASSERT_NE(still, nullptr);
    still->setReturnScreen(SCREEN_PLAYER);
    client.phone().m_bIdlePaused = true;
    recordInteraction();
    // F2 returns to the set screen and clears the idle pause; F1 below ends the client.
    EXPECT_TRUE(still->handleKey(VK_F2));
    EXPECT_EQ(client.currentScreenIndex(), SCREEN_PLAYER);
    EXPECT_FALSE(client.phone().m_bIdlePaused);

    client.switchScreen(SCREEN_STILL_LISTENING);
    EXPECT_TRUE(still->handleKey(VK_F1));
    EXPECT_FALSE(client.running());
    // Threads started by the run are waited for before the test's locals go away.
    waitForWorkerThreads(std::chrono::seconds(10));
}

} // namespace
