/*
 * Drives the login screen headlessly through starting the local service, retrying after a failure,
 * and signing in with the account that service provides. FakeOwnService counts start calls as
 * attempt numbers and answers finish only for the latest one. Harness builds settings, a message
 * queue and a client limited to the login and help screens, then injects replies as window
 * messages; for service replies, lParam carries the attempt number. Its destructor waits for
 * worker threads before the objects they use are destroyed.
 */
#include "base/KeyCodes.h"
#include "base/MessageTable.h"
#include "base/Messages.h"
#include "platform/Registry.h"
#include "session/VelmaraPhone.h"
#include "session/WorkerThread.h"
#include "tests/support/HeadlessClient.h"
#include "ui/HelpScreen.h"
#include "ui/ImageIds.h"
#include "ui/LoginScreen.h"
#include "ui/OwnServicePort.h"
#include "ui/SoftKeyBar.h"

#include <gtest/gtest.h>

namespace {

// The own service as the screens see it: each start is an attempt, and only the last one's reply
// counts.
class FakeOwnService : public OwnServicePort
{
public:
    void start() override { ++attempts; }
    // A reply from an older attempt returns nullopt and leaves found unchanged; the current
    // attempt records whether it succeeded.
    std::optional<bool> finish(ResultCode code, std::intptr_t attempt) override
    {
        if (attempt != attempts)
            return std::nullopt;
        found = code == VELMARA_SUCCESS;
        return found;
    }
    bool ready() const override { return found; }
    std::string failure() const override
    {
        return "It stopped as soon as it started. What it said is in /h/service.log.";
    }
    bool account(std::string& email, std::string& password) const override
    {
        email = "me@localhost";
        password = "s3cret-of-the-file";
        return true;
    }
    std::optional<OwnMusic> music() const override { return music_; }

    int attempts = 0;
    bool found = false;
    OwnMusic music_{true, 0, {"/h/Music"}, {}};
};

class OwnServiceClient : public HeadlessClient
{
public:
    OwnServiceClient(Settings& settings, platform::MessageQueue& queue, FakeOwnService& own)
        : HeadlessClient(settings, queue, {SCREEN_LOGIN, SCREEN_HELP}), m_own(own)
    {
    }
    OwnServicePort* ownService() override { return &m_own; }

private:
    FakeOwnService& m_own;
};

struct Harness
{
    // settings is initialised from folder, and client takes references to settings, queue and own,
    // so the member declaration order below is required.
    Harness() : settings(HeadlessClient::settingsFor(folder, 240, 320)), client(settings, queue, own)
    {
        settings.host = "127.0.0.1";
        settings.httpPort = 1;
        settings.httpsPort = 1;
        EXPECT_TRUE(client.initInstance());
        client.switchScreen(SCREEN_LOGIN);
    }
    ~Harness() { waitForWorkerThreads(std::chrono::seconds(10)); }

    LoginScreen& login() { return *dynamic_cast<LoginScreen*>(client.screenAt(SCREEN_LOGIN)); }
    // Delivers a message straight to the client's window procedure, without going through the
    // queue.
    void reply(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam = 0)
    {
        client.windowProc({message, wParam, lParam});
    }
    // A key press is delivered as its key-up message only.
    void press(std::uintptr_t key) { client.windowProc({WM_KEYUP, key, 0}); }

    TempFolder folder;
    FakeOwnService own;
    Settings settings;
    platform::MessageQueue queue;
    OwnServiceClient client;
};

TEST(OwnServiceLogin, AFailedStartNamesItsLogAndRetryTriesAgainWhileALateReplyIsDropped)
{
    Harness harness;
    LoginScreen& login = harness.login();
    // Showing the login screen starts the service once without any key press.
    EXPECT_EQ(login.state(), LOGIN_OWN_SERVICE);
    EXPECT_EQ(harness.own.attempts, 1);
    // The first scan's count comes while the page waits; the page stays.
    harness.reply(UM_OWN_SERVICE_PROGRESS, 3210, 1);
    EXPECT_EQ(login.state(), LOGIN_OWN_SERVICE);

    // A failure of the current attempt shows the failed state, whose message includes the log path
    // from failure().
    harness.reply(UM_OWN_SERVICE_DONE, VELMARA_ERROR_NETWORK, 1);
    EXPECT_EQ(login.state(), LOGIN_OWN_SERVICE_FAILED);
    EXPECT_NE(login.message().find("/h/service.log"), std::string::npos) << login.message();
    EXPECT_EQ(harness.client.softKeys().leftImage(), IMG_KEY_RETRY);
    EXPECT_EQ(harness.client.softKeys().rightImage(), IMG_KEY_EXIT);

    // F1 retries, which calls start again and raises the attempt count to 2.
    harness.press(VK_F1);
    EXPECT_EQ(login.state(), LOGIN_OWN_SERVICE);
    EXPECT_EQ(harness.own.attempts, 2);
    // The first attempt's reply, late: it belongs to nothing shown now.
    harness.reply(UM_OWN_SERVICE_DONE, VELMARA_SUCCESS, 1);
    EXPECT_EQ(login.state(), LOGIN_OWN_SERVICE);
    // Only the current attempt's success moves on to the upgrade check.
    harness.reply(UM_OWN_SERVICE_DONE, VELMARA_SUCCESS, 2);
    EXPECT_EQ(login.state(), LOGIN_CHECKING_UPGRADE);
}

TEST(OwnServiceLogin, AnUnlinkedHandsetSignsInWithTheOwnAccountAndIsToldOnceThatNoMusicIsThereYet)
{
    Harness harness;
    LoginScreen& login = harness.login();
    // Replies arrive in the order the sign-in sequence needs: service, upgrade check, partner
    // login, then device info.
    harness.reply(UM_OWN_SERVICE_DONE, VELMARA_SUCCESS, 1);
    harness.reply(UM_UPGRADE_CHECK_DONE, VELMARA_SUCCESS);
    harness.reply(UM_PARTNER_LOGIN_DONE, VELMARA_SUCCESS);
    // A device-not-found answer leads to signing in with the fake's account rather than showing a
    // form.
    harness.reply(UM_DEVICE_INFO_DONE, ERROR_DEVICE_NOT_FOUND);
    // No welcome page and no form: the account the service made for this user signs in.
    EXPECT_EQ(login.state(), LOGIN_SIGNING_IN);
    EXPECT_EQ(harness.client.phone().m_strUsername, "me@localhost");

    login.setState(LOGIN_LOADING_STATIONS);
    // Adding a station and then reporting stations done lets the screen judge the music, and with
    // the fake's default music it shows the no-music page naming the folder, with no unfilled {}
    // placeholder.
    harness.client.phone().addStation(
        std::make_unique<VelmaraStation>("1", "Medleycast", "t1", false, false, false, false, true));
    harness.reply(UM_STATIONS_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(login.state(), LOGIN_NO_MUSIC_YET);
    EXPECT_NE(login.message().find("/h/Music"), std::string::npos) << login.message();
    EXPECT_EQ(login.message().find('{'), std::string::npos) << login.message();
    // F2 leaves the notice for the stations screen.
    harness.press(VK_F2);
    EXPECT_EQ(harness.client.currentScreenIndex(), SCREEN_STATIONS);

    // Told once: the next sign-in goes straight on.
    harness.client.switchScreen(SCREEN_LOGIN);
    EXPECT_EQ(login.state(), LOGIN_CHECKING_UPGRADE) << "the service was found already";
    login.setState(LOGIN_LOADING_STATIONS);
    // The notice is not shown again: loading stations goes straight to the stations screen.
    harness.reply(UM_STATIONS_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(harness.client.currentScreenIndex(), SCREEN_STATIONS);
}

TEST(OwnServiceLogin, AboutNamesWhereTheMusicComesFrom)
{
    Harness harness;
    // The about text writes the count with a thousands separator, joins the folders, and shows the
    // unusable entry in place of the plain folder: /srv/more becomes /srv/more (missing).
    harness.own.music_ = OwnMusic{false, 3210, {"/h/Music", "/srv/more"}, {"/srv/more (missing)"}};
    harness.client.switchScreen(SCREEN_HELP);
    auto* help = dynamic_cast<HelpScreen*>(harness.client.screenAt(SCREEN_HELP));
    ASSERT_NE(help, nullptr);
    EXPECT_NE(help->aboutText().find("Music: 3,210 songs in /h/Music, /srv/more (missing) (this computer)"),
              std::string::npos)
        << help->aboutText();
}

} // namespace
