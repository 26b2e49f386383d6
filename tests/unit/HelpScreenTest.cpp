/*
 * Tests the help screen: the about view's text and layout, Back returning to whichever screen
 * opened it, how each sign-off reply maps to a page and soft keys, and how playlist failures and
 * stray replies are handled. The fixture builds a headless 240 by 320 client, attaches a recording
 * player and installs a signed-in user. Each test starts by entering from the player, which resets
 * the screen to the about view and makes the player the Back target. Replies are injected through
 * windowProc with the result code carried in the wParam slot, as a finished worker request would
 * post them.
 */
#include "ui/HelpScreen.h"
#include "base/KeyCodes.h"
#include "base/Messages.h"
#include "session/DeviceModel.h"
#include "session/VelmaraPhone.h"
#include "session/WorkerThread.h"
#include "tests/support/HeadlessClient.h"
#include "tests/support/RecordingPlayer.h"
#include "ui/ImageIds.h"
#include "ui/LoginScreen.h"
#include "ui/SoftKeyBar.h"

#include <gtest/gtest.h>

namespace {

// The about screen over a headless window, opened from the player (the other screens record), with
// a session whose requests go to a loopback port where nothing listens; the tests hand the screen
// the sign-off's reply themselves.
class HelpScreenTest : public ::testing::Test
{
protected:
    HelpScreenTest() : m_settings(HeadlessClient::settingsFor(m_folder, 240, 320))
    {
        m_settings.host = "127.0.0.1";
        m_settings.httpPort = 1;
        m_settings.httpsPort = 1;
        m_settings.supportEmail = "help@radio.example";
        m_settings.supportUrl = "https://faq.radio.example/";
        // The listed screens are built for real, which is why the sign-off test can cast the login
        // screen and read its state.
        m_pClient = std::make_unique<HeadlessClient>(m_settings, m_queue,
                                                     std::vector<int>{SCREEN_LOGIN, SCREEN_HELP});
        // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a
        // constructor.
        EXPECT_TRUE(m_pClient->initInstance());
        // With the player attached, a successful sign-off's stop and close calls are recorded and
        // can be checked.
        phone().setPlayer(&m_player);
        auto user = std::make_shared<VelmaraUser>();
        user->username = "ana@listeners.example";
        // The user pointer is guarded by m_csCredentials, so the test takes the same lock before
        // replacing it.
        std::lock_guard lock(phone().m_csCredentials);
        phone().m_pUser = user;
    }
    void SetUp() override
    {
        // Entering from the player first means every test begins at the about view.
        m_pClient->switchScreen(SCREEN_PLAYER);
        m_pClient->switchScreen(SCREEN_HELP);
        help().setReturnScreen(SCREEN_PLAYER);
    }
    ~HelpScreenTest() override
    {
        // The client is destroyed and its worker threads are awaited before the queue, player and
        // folder are destroyed. Those members go only after this body has run, so no request still
        // in flight can reach them.
        m_pClient.reset();
        waitForWorkerThreads(std::chrono::seconds(10));
    }

    HelpScreen& help() { return *dynamic_cast<HelpScreen*>(m_pClient->screenAt(SCREEN_HELP)); }
    VelmaraPhone& phone() { return m_pClient->phone(); }
    // Screens act on key-up, and the virtual key code is carried as wParam.
    void press(std::uintptr_t key) { m_pClient->windowProc({WM_KEYUP, key, 0}); }
    void reply(std::uint32_t message, ResultCode code)
    {
        m_pClient->windowProc({message, static_cast<std::uintptr_t>(code), 0});
    }

    TempFolder m_folder;
    Settings m_settings;
    platform::MessageQueue m_queue;
    RecordingPlayer m_player;
    std::unique_ptr<HeadlessClient> m_pClient;
};

TEST_F(HelpScreenTest, TheAboutViewShowsVersionUserSignOffAndSupportInThatOrder)
{
    EXPECT_EQ(help().aboutText(),
              std::string("Version: ") + kClientVersion + "\nUser: ana@listeners.example");
    EXPECT_EQ(help().supportText(), "Support: help@radio.example\nFAQ: https://faq.radio.example/");
    EXPECT_EQ(m_pClient->softKeys().leftImage(), IMG_KEY_BACK);
    EXPECT_EQ(m_pClient->softKeys().rightImage(), IMG_KEY_SELECT);

    // The rectangles are read after paint, which lays them out in the 240 by 320 client area.
    help().paint(m_pClient->clientRect());
    const platform::Rect about = help().aboutRect();
    const platform::Rect row = help().signOffRect();
    const platform::Rect support = help().supportRect();
    EXPECT_EQ(about.left, HelpScreen::kInset);
    EXPECT_EQ(about.right, 240 - HelpScreen::kInset);
    EXPECT_EQ(about.top, 5);
    EXPECT_GE(about.height(), 2 * help().lineHeight()) << "two lines measured";
    // The sign-off row is one line plus 2 pixels high and sits kGap below the about text. The
    // support text follows kGap below the row and must end above the soft key bar.
    EXPECT_EQ(row.top, about.bottom + HelpScreen::kGap);
    EXPECT_EQ(row.height(), help().lineHeight() + 2);
    EXPECT_EQ(support.top, row.bottom + HelpScreen::kGap);
    EXPECT_LE(support.bottom, 320 - SoftKeyBar::kHeight);
    EXPECT_EQ(m_pClient->canvas().pixel(row.right - 2, row.top + 1), 0xFF9900u) << "the row is highlighted";
}

TEST_F(HelpScreenTest, BackReturnsToTheScreenThatOpenedIt)
{
    // Escape, Left and F1 each act as Back. The return screen is set again on each pass, so every
    // key is checked against the stations screen.
    for (const std::uintptr_t key : {VK_ESCAPE, VK_LEFT, VK_F1}) {
        m_pClient->switchScreen(SCREEN_HELP);
        help().setReturnScreen(SCREEN_STATIONS);
        press(key);
        EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_STATIONS) << key;
    }
}

TEST_F(HelpScreenTest, ASuccessfulSignOffStopsThePlayerAndAsksTheWelcomeQuestion)
{
    phone().m_bPINStateKnown = true;
    phone().m_bExplicitFilterEnabled = true;
    phone().m_bExplicitPINProtected = true;
    phone().m_strExplicitPIN = "2468";
    // The queue generation is captured before the sign-off so that a playlist reply tagged with
    // the old generation can be replayed afterwards.
    const std::uint64_t playlistGeneration = phone().queueGeneration();

    // F2 starts the sign-off. While it is busy the right soft key reports no image (-1).
    press(VK_F2);
    EXPECT_EQ(help().state(), HelpScreen::HELP_BUSY);
    EXPECT_EQ(m_pClient->softKeys().rightImage(), -1);
    reply(UM_DISASSOCIATE_DEVICE_DONE, VELMARA_SUCCESS);
    EXPECT_TRUE(phone().m_bSignedOut);
    // The player is stopped before it is closed.
    EXPECT_EQ(m_player.calls(), (std::vector<std::string>{"stop", "close"}));
    ASSERT_EQ(m_pClient->currentScreenIndex(), SCREEN_LOGIN);
    auto* login = dynamic_cast<LoginScreen*>(m_pClient->screenAt(SCREEN_LOGIN));
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->state(), LOGIN_WELCOME);

    // The next listener's filter is read afresh, and a playlist the old session had on its way
    // starts nothing.
    EXPECT_FALSE(phone().m_bPINStateKnown);
    EXPECT_FALSE(phone().m_bExplicitFilterEnabled);
    EXPECT_FALSE(phone().m_bExplicitPINProtected);
    EXPECT_TRUE(phone().m_strExplicitPIN.empty());
    EXPECT_EQ(phone().handleTracks(VELMARA_SUCCESS, playlistGeneration), VELMARA_STALE_REPLY);
    // The stale reply adds no player calls: still just stop and close.
    EXPECT_EQ(m_player.calls().size(), 2u);
}

TEST_F(HelpScreenTest, APlaylistLostDuringTheSignOffWaitsForItsReply)
{
    // Succeeding, the sign-off wins: the handset is unlinked, so the listener must sign in again.
    press(VK_RETURN);
    help().handleMessage(UM_TRACKS_DONE, VELMARA_ERROR_NETWORK, 0);
    // A lost playlist does not end the busy state; its outcome waits for the sign-off's reply.
    EXPECT_EQ(help().state(), HelpScreen::HELP_BUSY);
    reply(UM_DISASSOCIATE_DEVICE_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_LOGIN);

    // Failing, the lost playlist is what the listener hears of: nothing plays any more.
    m_pClient->switchScreen(SCREEN_PLAYER);
    m_pClient->switchScreen(SCREEN_HELP);
    press(VK_RETURN);
    help().handleMessage(UM_TRACKS_DONE, ERROR_INVALID_AUTH_TOKEN, 0);
    // On its own, ERROR_MAINTENANCE_MODE gives the maintenance page (see the table in the next
    // test). Here the deferred playlist failure takes precedence, so the network page is shown.
    reply(UM_DISASSOCIATE_DEVICE_DONE, ERROR_MAINTENANCE_MODE);
    EXPECT_EQ(help().state(), HelpScreen::HELP_NETWORK);
}

TEST_F(HelpScreenTest, AFailedSignOffShowsItsPageAndKeepsTheListenerSignedIn)
{
    struct Case
    {
        ResultCode code;
        HelpScreen::State state;
        int rightKey;
    };
    // Each code maps to a page and a right soft key. On every failure page the left key shows
    // nothing (-1), and the listener stays signed in on the help screen.
    const Case cases[] = {
        {ERROR_MAINTENANCE_MODE, HelpScreen::HELP_MAINTENANCE, IMG_KEY_OK},
        {VELMARA_ERROR_NETWORK, HelpScreen::HELP_NETWORK, IMG_KEY_EXIT},
        {100004, HelpScreen::HELP_NETWORK, IMG_KEY_EXIT},
        {VELMARA_ERROR_NOT_SIGNED_IN, HelpScreen::HELP_NETWORK, IMG_KEY_EXIT},
        {ERROR_INVALID_AUTH_TOKEN, HelpScreen::HELP_UNEXPECTED, IMG_KEY_EXIT},
        {1099, HelpScreen::HELP_UNEXPECTED, IMG_KEY_EXIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        m_pClient->switchScreen(SCREEN_HELP);
        press(VK_RETURN);
        reply(UM_DISASSOCIATE_DEVICE_DONE, c.code);
        EXPECT_EQ(help().state(), c.state);
        EXPECT_EQ(m_pClient->softKeys().leftImage(), -1);
        EXPECT_EQ(m_pClient->softKeys().rightImage(), c.rightKey);
        EXPECT_FALSE(phone().m_bSignedOut);
        EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_HELP);
        // Leaving through the player resets the screen before the next case.
        m_pClient->switchScreen(SCREEN_PLAYER);
    }
    // A failed sign-off never stops or closes the player.
    EXPECT_TRUE(m_player.calls().empty());

    // Maintenance's OK goes back to the about view; the others offer only Exit.
    m_pClient->switchScreen(SCREEN_HELP);
    press(VK_RETURN);
    reply(UM_DISASSOCIATE_DEVICE_DONE, ERROR_MAINTENANCE_MODE);
    // F1 does nothing on the maintenance page; Return (OK) goes back to the about view.
    press(VK_F1);
    EXPECT_EQ(help().state(), HelpScreen::HELP_MAINTENANCE);
    press(VK_RETURN);
    EXPECT_EQ(help().state(), HelpScreen::HELP_ABOUT);
    press(VK_RETURN);
    reply(UM_DISASSOCIATE_DEVICE_DONE, VELMARA_ERROR_NETWORK);
    // On the network page F1 does nothing, and F2 (Exit) stops the client running.
    press(VK_F1);
    EXPECT_TRUE(m_pClient->running());
    press(VK_F2);
    EXPECT_FALSE(m_pClient->running());
}

TEST_F(HelpScreenTest, LateRepliesAndFailedPlaylistsLandWhereTheyBelong)
{
    // A sign-off reply while the about view shows (no sign-off asked for) changes nothing.
    reply(UM_DISASSOCIATE_DEVICE_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(help().state(), HelpScreen::HELP_ABOUT);
    EXPECT_FALSE(phone().m_bSignedOut);

    // The playlist that runs on behind the about view failing for good (the session has given up
    // retrying by the time the screen hears of it).
    help().handleMessage(UM_TRACKS_DONE, ERROR_INVALID_AUTH_TOKEN, 0);
    EXPECT_EQ(help().state(), HelpScreen::HELP_NETWORK);
    m_pClient->switchScreen(SCREEN_PLAYER);
    m_pClient->switchScreen(SCREEN_HELP);
    EXPECT_EQ(help().state(), HelpScreen::HELP_ABOUT) << "every visit starts at the about view";
}

} // namespace
