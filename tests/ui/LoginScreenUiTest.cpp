/*
 * Drives the client's login screen through its X window and follows the pages it reports in its
 * own debug log. Each test starts the client with startAtLogin, sends keys and typed text, and
 * waits for the logged page name and a drawn frame before the next input. Admin requests to the
 * service do two jobs: before the start they set faults, maintenance or an upgrade, and afterwards
 * they read impressions, mails, requests and accounts. handsetLinked and unlinkHandset open a
 * second session as the same handset, to check or reset its link to an account. Screenshots are
 * taken at the expected size, and a few pixel probes check what is drawn.
 */
#include "tests/ui/LoginUi.h"

namespace {

using namespace window_ui;

using LoginScreenUi = LoginUi;

// Whether the row band [top, bottom) of the shot holds any white pixel between x = left and right.
bool hasWhite(const Shot& shot, int left, int right, int top, int bottom)
{
    // The match must be exactly 0xFFFFFF, so anti-aliased near-white ink does not count. An empty
    // band (top >= bottom or left >= right) gives false.
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            if (shot.at(x, y) == 0xFFFFFF)
                return true;
        }
    }
    return false;
}

TEST_F(LoginScreenUi, AFirstStartAsksSignsInThroughTheFormAndTheNextStartUsesTheLinkedHandset)
{
    // Read before the client starts, so the wait further down can watch for the total to grow past
    // it. Banners from earlier tests are already counted in it.
    const int impressionsBefore = adminGet("/admin/impressions")["total"].asInt();
    std::string window = startAtLogin();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(waitForPage("WELCOME"));
    const Shot welcome = shootDrawn(window, "login-welcome-480x640", 480, 640);
    // The pixel probes count y from a height of 640, so a shot of another size must stop the test
    // here.
    ASSERT_EQ(welcome.height(), 640);
    EXPECT_TRUE(hasWhite(welcome, 20, 300, 20, 40)) << "the welcome question";
    // The probe is at (240, 640 - 22 - 5 = 613), the middle column. At that height it must not be
    // kBlue, which the message ties to the pad with its exit label.
    EXPECT_NE(welcome.at(240, 640 - 22 - 5), kBlue) << "the navigation pad with its exit label";

    // F2 on the welcome page leads to the sign-in form. F1 leads to the terms, as the account
    // tests use it.
    key(window, "F2");
    ASSERT_TRUE(waitForPage("SIGN_IN"));
    // typeSignIn splits the address at '@' into two fields and tabs on to the password, so three
    // fields are filled in that order.
    typeSignIn(window, s_pService->demoEmail(), s_pService->demoPassword());
    const Shot form = shootDrawn(window, "login-sign-in-480x640", 480, 640);
    EXPECT_TRUE(hasWhite(form, 120, 360, 130, 230)) << "the form's fields";
    key(window, "Return");

    ASSERT_TRUE(waitForPage("SIGNING_IN"));
    // Waited for in turn. The banner check below is only meaningful once the stations are loading.
    ASSERT_TRUE(waitForPage("LOADING_STATIONS"));
    // The banner stays at least two seconds once it shows, so one of these pictures catches it.
    Shot splash = shoot(window, "login-splash-banner-480x640");
    // Up to ten retakes 100 ms apart, about one second in all, while the bottom-left probe is
    // still kBlue. A shot of the wrong height also ends the loop, so the ASSERT below reports it.
    for (int tries = 0; tries < 10 && splash.height() == 640 && splash.at(5, 640 - 22 - 5) == kBlue;
         ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        splash = shoot(window, "login-splash-banner-480x640");
    }
    ASSERT_EQ(splash.height(), 640);
    EXPECT_NE(splash.at(5, 640 - 22 - 5), kBlue) << "the banner in the bottom-left corner";
    // The bottom-right probe stays kBlue, so the banner covers only the left corner of that row.
    EXPECT_EQ(splash.at(475, 640 - 22 - 5), kBlue);
    ASSERT_TRUE(waitForLog("LoginScreen: signed in with"));
    const std::string log = logText();
    // This first start signs in through the form alone: no device login page appears in its log.
    EXPECT_EQ(log.find("page DEVICE_LOGIN"), std::string::npos);
    EXPECT_TRUE(handsetLinked());
    // The impression report can come after the sign-in, so the total is polled every 100 ms for up
    // to 10 s before the final check.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (adminGet("/admin/impressions")["total"].asInt() <= impressionsBefore &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GT(adminGet("/admin/impressions")["total"].asInt(), impressionsBefore)
        << "the banner was reported";
    // A zero status shows that SIGTERM ends the client through its normal exit.
    EXPECT_EQ(stopClient(), 0);

    // The handset is linked now: no question, no form.
    window = startAtLogin();
    // startAtLogin gives each start a new log file and resets the read offset, so the searches
    // below see only this second run.
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(waitForPage("DEVICE_LOGIN"));
    ASSERT_TRUE(waitForLog("LoginScreen: signed in with"));
    const std::string again = logText();
    // Neither the welcome question nor the form may appear anywhere in the second run's log.
    EXPECT_EQ(again.find("page WELCOME"), std::string::npos);
    EXPECT_EQ(again.find("page SIGN_IN"), std::string::npos);
    EXPECT_EQ(stopClient(), 0);
}

TEST_F(LoginScreenUi, AWrongPasswordOffersPasswordHelpAndTheServiceMailsIt)
{
    const std::string window = startAtLogin();
    ASSERT_TRUE(waitForPage("WELCOME"));
    key(window, "F2");
    ASSERT_TRUE(waitForPage("SIGN_IN"));
    typeSignIn(window, s_pService->demoEmail(), "not-the-password");
    key(window, "Return");
    // With the wrong password, the sign-in ends on LOGIN_FAILED rather than on the loading pages.
    ASSERT_TRUE(waitForPage("LOGIN_FAILED"));
    shootDrawn(window, "login-failed-480x640", 480, 640);

    // F2 on the failure page asks for password help. F2 on the help page then has the service mail
    // it.
    key(window, "F2");
    ASSERT_TRUE(waitForPage("PASSWORD_HELP"));
    shootDrawn(window, "login-password-help-480x640", 480, 640);
    // The outbox is counted before the request. The new mail is expected at exactly that index, so
    // any other mail sent in between fails the size check.
    const Json::ArrayIndex mailsBefore = adminGet("/admin/outbox").size();
    key(window, "F2");
    ASSERT_TRUE(waitForPage("PASSWORD_SENT"));
    shootDrawn(window, "login-password-sent-480x640", 480, 640);
    const Json::Value mails = adminGet("/admin/outbox");
    ASSERT_EQ(mails.size(), mailsBefore + 1);
    EXPECT_EQ(mails[mailsBefore]["to"].asString(), s_pService->demoEmail());
    // A failed sign-in leaves the handset unlinked, even after the password mail.
    EXPECT_FALSE(handsetLinked());

    // Return on the sent page ends the client, which must exit with status 0.
    key(window, "Return");
    EXPECT_EQ(waitForExit(m_pid), 0);
}

TEST_F(LoginScreenUi, AccountCreationRefusesAShortZipItselfAndTheServiceJudgesTheRest)
{
    const std::string window = startAtLogin();
    ASSERT_TRUE(waitForPage("WELCOME"));
    key(window, "F1");
    ASSERT_TRUE(waitForPage("TERMS"));
    key(window, "F2");
    ASSERT_TRUE(waitForPage("NEWSLETTER"));
    // F2 says yes to the newsletter, which the request below shows as emailOptIn true. The later
    // test answers with F1 and expects false.
    key(window, "F2");
    ASSERT_TRUE(waitForPage("CREATE_ACCOUNT"));

    // The demo address, a four-digit zip: refused before anything is sent.
    const std::string password = "Crème brûlée";
    typeSignIn(window, s_pService->demoEmail(), password);
    // From the password, two Tabs reach the birth year and one more reaches the zip. The request
    // check below confirms birthYear 1990.
    key(window, "Tab Tab");
    type(window, "1990");
    key(window, "Tab");
    type(window, "1234");
    shootDrawn(window, "login-create-account-480x640", 480, 640);
    key(window, "Return");
    // BAD_ZIP_CODE comes straight from the form, with no CREATING_ACCOUNT page before it.
    ASSERT_TRUE(waitForPage("BAD_ZIP_CODE"));
    // No createUser request reached the service, so the four-digit zip was refused by the client
    // itself.
    EXPECT_TRUE(requestsFor("user.createUser").empty());

    // Back at the form, the zip field has the focus with its text selected: what is typed replaces
    // it. Six digits pass here and reach the service, which refuses them; the texts are kept.
    key(window, "Return");
    ASSERT_TRUE(waitForPage("CREATE_ACCOUNT"));
    shootDrawn(window, "login-zip-refocused-480x640", 480, 640);
    // Typed over the selected text, so the field now holds only 123456, as the request check
    // shows.
    type(window, "123456");
    key(window, "Return");
    ASSERT_TRUE(waitForPage("CREATING_ACCOUNT"));
    // This time BAD_ZIP_CODE follows CREATING_ACCOUNT, so it is the service's answer.
    ASSERT_TRUE(waitForPage("BAD_ZIP_CODE"));
    std::vector<std::string> sent = requestsFor("user.createUser");
    // Exactly one createUser request in all: the four-digit attempt sent none.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("\"zipCode\":\"123456\""), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find("\"birthYear\":1990"), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find("\"emailOptIn\":true"), std::string::npos) << sent[0];

    // A good zip: the demo address is taken.
    key(window, "Return");
    ASSERT_TRUE(waitForPage("CREATE_ACCOUNT"));
    // Six BackSpaces clear the six-digit zip before 94110 is typed.
    key(window, "Tab Tab Tab Tab Tab BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace");
    type(window, "94110");
    key(window, "Return");
    // Once the service accepts the zip, it refuses the demo address as already taken.
    ASSERT_TRUE(waitForPage("EMAIL_IN_USE"));
    shootDrawn(window, "login-email-in-use-480x640", 480, 640);

    // A new address: the account is made, the handset linked, and its one station listed.
    key(window, "Return");
    ASSERT_TRUE(waitForPage("CREATE_ACCOUNT"));
    // uniqueUser appends the process id and a counter that grows on each call, so every account
    // made in a run has a fresh name.
    const std::string user = uniqueUser("ana");
    key(window, "BackSpace BackSpace BackSpace BackSpace");
    type(window, user);
    key(window, "Return");
    ASSERT_TRUE(waitForPage("CREATING_ACCOUNT"));
    ASSERT_TRUE(waitForLog("LoginScreen: signed in with 1 stations"));
    // The account is looked up under the typed name and the domain kept in the form's second
    // field.
    const std::string email = user + "@velmara.example";
    // One device means the new account got this handset linked.
    EXPECT_EQ(adminGet("/admin/account?username=" + email)["devices"].asInt(), 1);
    EXPECT_TRUE(handsetLinked());
    EXPECT_EQ(stopClient(), 0);

    // The password went through the X server, the form and the service as typed: it signs in.
    ASSERT_TRUE(unlinkHandset());
    const std::string again = startAtLogin();
    ASSERT_TRUE(waitForPage("WELCOME"));
    key(again, "F2");
    ASSERT_TRUE(waitForPage("SIGN_IN"));
    typeSignIn(again, email, password);
    key(again, "Return");
    ASSERT_TRUE(waitForLog("LoginScreen: signed in with 1 stations"));
    EXPECT_EQ(stopClient(), 0);
}

TEST_F(LoginScreenUi, ASignInThatStallsOffersCancelBackToTheFormWhichSignsInAgain)
{
    const std::string window = startAtLogin();
    ASSERT_TRUE(waitForPage("WELCOME"));
    key(window, "F2");
    ASSERT_TRUE(waitForPage("SIGN_IN"));
    // A 15 s delay on the service's login method, armed before Return, stalls the sign-in long
    // enough for the cancel offer to appear.
    adminPost("/admin/fault", R"({"method": "auth.userLogin", "delayMs": 15000})");
    typeSignIn(window, s_pService->demoEmail(), s_pService->demoPassword());
    key(window, "Return");
    ASSERT_TRUE(waitForPage("SIGNING_IN"));
    // The trailing newline makes only the exact line count.
    ASSERT_TRUE(waitForLog("LoginScreen: cancel offered\n"));
    shootDrawn(window, "login-cancel-offered-480x640", 480, 640);
    // F1 takes the offered cancel.
    key(window, "F1");
    ASSERT_TRUE(waitForLog("LoginScreen: cancelled\n"));
    ASSERT_TRUE(waitForPage("SIGN_IN"));
    // The form kept what was typed: sent again, it signs in, and the stalled reply changes nothing.
    key(window, "Return");
    ASSERT_TRUE(waitForLog("LoginScreen: signed in with"));
    EXPECT_TRUE(handsetLinked());
    EXPECT_EQ(stopClient(), 0);
}

TEST_F(LoginScreenUi, TheServicesRefusalsOfANewAccountShowTheirPagesAndLeadBackToTheForm)
{
    const std::string window = startAtLogin();
    ASSERT_TRUE(waitForPage("WELCOME"));
    key(window, "F1");
    ASSERT_TRUE(waitForPage("TERMS"));
    key(window, "F2");
    ASSERT_TRUE(waitForPage("NEWSLETTER"));
    // F1 declines the newsletter, which the last createUser request shows as emailOptIn false.
    key(window, "F1");
    ASSERT_TRUE(waitForPage("CREATE_ACCOUNT"));

    // Born this year: the service's own age check.
    const auto today =
        std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
    const std::string email = uniqueUser("ben") + "@velmara.example";
    typeSignIn(window, email, "secret1");
    key(window, "Tab Tab");
    // The current year from the system clock, so the service's age check refuses it in whatever
    // year the test runs.
    type(window, std::to_string(static_cast<int>(today.year())));
    key(window, "Tab");
    type(window, "94110");
    key(window, "Return");
    ASSERT_TRUE(waitForPage("TOO_YOUNG"));
    shootDrawn(window, "login-too-young-480x640", 480, 640);
    key(window, "Return");
    ASSERT_TRUE(waitForPage("CREATE_ACCOUNT"));

    // Four BackSpaces clear the four-digit year before 1990 is typed.
    key(window, "Tab Tab Tab Tab BackSpace BackSpace BackSpace BackSpace");
    type(window, "1990");
    // The fault makes the next createUser answer with code 1028, which the client shows as the
    // NOT_IN_COUNTRY page.
    adminPost("/admin/fault", R"({"method": "user.createUser", "code": 1028})");
    key(window, "Return");
    ASSERT_TRUE(waitForPage("NOT_IN_COUNTRY"));
    key(window, "Return");
    ASSERT_TRUE(waitForPage("CREATE_ACCOUNT"));

    // The account is made, but the handset is linked to another one meanwhile.
    {
        // A separate session as the same handset links it to the demo account while the client
        // waits on the form. The session is dropped at the end of the block, before Return.
        const auto phone = handset();
        ASSERT_EQ(phone->authenticateVendor(), VELMARA_SUCCESS);
        phone->m_strUsername = s_pService->demoEmail();
        phone->m_strPassword = s_pService->demoPassword();
        ASSERT_EQ(phone->login(), VELMARA_SUCCESS);
        ASSERT_EQ(phone->associateDevice(), VELMARA_SUCCESS);
    }
    key(window, "Return");
    // The service makes the account but cannot link the handset, which is already linked
    // elsewhere, and the client shows PHONE_LINKED.
    ASSERT_TRUE(waitForPage("PHONE_LINKED"));
    shootDrawn(window, "login-phone-linked-480x640", 480, 640);
    const Json::Value account = adminGet("/admin/account?username=" + email);
    EXPECT_EQ(account["username"].asString(), email);
    // The account exists with no device linked to it.
    EXPECT_EQ(account["devices"].asInt(), 0);
    const std::vector<std::string> sent = requestsFor("user.createUser");
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(sent.back().find("\"emailOptIn\":false"), std::string::npos) << "No to the newsletter";
    key(window, "Return");
    // Return on that page goes back to the sign-in form, not to account creation.
    ASSERT_TRUE(waitForPage("SIGN_IN"));
    EXPECT_EQ(stopClient(), 0);
}

TEST_F(LoginScreenUi, MaintenanceAndAnUnknownCodeStopTheSignInWithTheirPages)
{
    // Maintenance is switched on before the start, so the client's first call already meets it.
    adminPost("/admin/maintenance", R"({"on": true})");
    std::string window = startAtLogin();
    ASSERT_TRUE(waitForPage("MAINTENANCE"));
    shootDrawn(window, "login-maintenance-480x640", 480, 640);
    key(window, "Return"); // only the Exit key ends it
    // Signal 0 only tests that the process still exists: Return did not end it.
    EXPECT_EQ(::kill(m_pid, 0), 0);
    // F2 is the Exit key on the maintenance page.
    key(window, "F2");
    EXPECT_EQ(waitForExit(m_pid), 0);
    // Switched off again so that the second part starts normally; SetUp resets it for later tests
    // anyway.
    adminPost("/admin/maintenance", R"({"on": false})");

    // The partner login answers 1099, a code the client has no page of its own for, so it shows
    // UNEXPECTED_ERROR.
    adminPost("/admin/fault", R"({"method": "auth.partnerLogin", "code": 1099})");
    window = startAtLogin();
    ASSERT_TRUE(waitForPage("UNEXPECTED_ERROR"));
    const std::string log = logText();
    EXPECT_NE(log.find("LoginScreen: unexpected result code 1099"), std::string::npos);
    const Shot shot = shootDrawn(window, "login-error-1099-480x640", 480, 640);
    ASSERT_EQ(shot.height(), 640);
    // White pixels in the 20 rows that end at y = 618, on the left, show the line with the error
    // code.
    EXPECT_TRUE(hasWhite(shot, 20, 200, 640 - 22 - 20, 640 - 22)) << "the error code line";
    key(window, "Return");
    EXPECT_EQ(waitForExit(m_pid), 0);
}

TEST_F(LoginScreenUi, TurningTheWindowWithAFormOpenKeepsWhatWasTyped)
{
    // The size option goes before the log option that startAtLogin appends.
    const std::string window = startAtLogin("--window-size 240x320");
    ASSERT_TRUE(waitForPage("WELCOME"));
    shootDrawn(window, "login-welcome-240x320", 240, 320);
    key(window, "F2");
    ASSERT_TRUE(waitForPage("SIGN_IN"));
    typeSignIn(window, s_pService->demoEmail(), s_pService->demoPassword());
    shootDrawn(window, "login-sign-in-240x320", 240, 320);

    // ctrl+r turns the window, and the next shot must then be 320x240.
    key(window, "ctrl+r");
    const Shot turned = shootDrawn(window, "login-sign-in-320x240", 320, 240);
    EXPECT_EQ(turned.width(), 320);
    key(window, "ctrl+r");
    shootDrawn(window, "login-sign-in-turned-back-240x320", 240, 320);
    // Signing in works only if the address and password came through both turns.
    key(window, "Return");
    ASSERT_TRUE(waitForLog("LoginScreen: signed in with"));
    EXPECT_EQ(stopClient(), 0);
}

TEST_F(LoginScreenUi, BackOnTheWelcomeQuestionEndsOrReturnsToTheWarning)
{
    std::string window = startAtLogin();
    ASSERT_TRUE(waitForPage("WELCOME"));
    // startAtLogin called skipWarning, so Escape on the welcome page ends the client.
    key(window, "Escape");
    EXPECT_EQ(waitForExit(m_pid), 0) << "the warning is switched off: Back ends the application";

    // With the registry file gone and withWarning true, skipWarning is not called, and the next
    // start begins at the warning.
    std::filesystem::remove(m_folder.file("state/velmara/registry"));
    window = startAtLogin("", true);
    // The warning is not a login page, so only a drawn frame is waited for.
    ASSERT_TRUE(waitForDrawn()) << "the warning";
    key(window, "Return"); // the warning's OK, box not ticked
    ASSERT_TRUE(waitForPage("WELCOME"));
    key(window, "Escape");
    // The warning is back: its OK starts the sign-in over.
    key(window, "Return");
    // CHECKING_UPGRADE and then WELCOME: the sign-in has started again from its first step.
    ASSERT_TRUE(waitForPage("CHECKING_UPGRADE"));
    ASSERT_TRUE(waitForPage("WELCOME"));
    EXPECT_EQ(stopClient(), 0);
}

TEST_F(LoginScreenUi, AnUpgradeOffersTheDownloadInTheBrowserAndEnds)
{
    const std::string opened = m_folder.file("opened");
    // The script writes its first argument to a .tmp file and renames it, so the file's contents
    // only change when it is renamed into place.
    const std::string browser =
        m_folder.write("browser.sh", "#!/bin/sh\necho \"$1\" > " + opened + ".tmp && mv " + opened + ".tmp " +
                                         opened + "\n");
    // owner_all gives the script the execute bit the client needs to run it.
    std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    // A required upgrade with a download link, set before the start so the client's first check
    // sees it.
    adminPost("/admin/upgrade",
              R"({"required": true, "downloadUrl": "https://get.velmara.example/velmara-2.0"})");
    const std::string window = startAtLogin("--browser " + browser);
    ASSERT_TRUE(waitForPage("UPGRADE_AVAILABLE"));
    shootDrawn(window, "login-upgrade-480x640", 480, 640);
    // F2 hands the link to the browser script and ends the client.
    key(window, "F2");
    EXPECT_EQ(waitForExit(m_pid), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The file is there as soon as the shell opens it; the line follows.
    const std::string download = "https://get.velmara.example/velmara-2.0\n";
    // Polled every 50 ms for up to 10 s, since the script can finish after the client has exited.
    while (TempFolder::read(opened) != download && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(TempFolder::read(opened), download);
    // No PARTNER_LOGIN page: the client stopped at the upgrade check.
    EXPECT_EQ(logText().find("page PARTNER_LOGIN"), std::string::npos)
        << "nothing else was asked of the service";
}

// How often the text holds the line, and where its first one starts (npos when nowhere).
std::size_t countOf(const std::string& text, const std::string& line, std::size_t before = std::string::npos)
{
    std::size_t count = 0;
    // Only matches that start before `before` count. The search resumes one character past each
    // hit, so overlapping matches count too: "aaa" holds "aa" twice.
    for (std::size_t at = text.find(line); at != std::string::npos && at < before;
         at = text.find(line, at + 1))
        ++count;
    return count;
}

// A linked handset's start: while the splash banner holds its two seconds, the station played last
// gets its playlist (one request, taken by the player screen rather than asked for again) and the
// player readies its first track; the music starts only once the player screen has taken over.
TEST_F(LoginScreenUi, TheLastStationsPlaylistIsOnItsWayWhileTheSplashBannerHolds)
{
    {
        // A session as this handset links it to the demo account and fetches its stations. The
        // last station's id goes into the registry the client reads on its start.
        const auto phone = handset();
        ASSERT_EQ(phone->authenticateVendor(), VELMARA_SUCCESS);
        VelmaraPhone::AccountForm form;
        form.username = s_pService->demoEmail();
        form.password = s_pService->demoPassword();
        ASSERT_EQ(phone->login(form), VELMARA_SUCCESS);
        ASSERT_EQ(phone->associateDevice(), VELMARA_SUCCESS);
        ASSERT_EQ(phone->getStations(), VELMARA_SUCCESS);
        ASSERT_GT(phone->stationCount(), 0);
        ASSERT_TRUE(
            m_pRegistry->setString("lastStation", phone->stationAt(phone->stationCount() - 1)->stationId));
    }
    // Read back through the registry, so the log searches use the exact text that was stored.
    const std::string lastStation = *m_pRegistry->getString("lastStation");
    const std::string window = startAtLogin();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(waitForLog("LoginScreen: stations arrived"));
    ASSERT_TRUE(waitForLog("LoginScreen: signed in with"));
    ASSERT_TRUE(waitForLog("WMPPlayer::statusChange:[7] 'Playing'"));
    const std::string log = logText();
    // The hold line is missing when the stations arrived after the banner's time, and then there
    // is no overlap to check.
    if (log.find("LoginScreen: the splash banner holds") == std::string::npos)
        GTEST_SKIP() << "the station list came after the banner's two seconds; nothing was left to overlap";

    const std::size_t signedIn = log.find("LoginScreen: signed in with");
    const std::size_t playing = log.find("WMPPlayer::statusChange:[7] 'Playing'");
    const std::size_t asked = log.find("VelmaraPhone: asking early for the playlist of " + lastStation);
    ASSERT_NE(asked, std::string::npos) << log;
    EXPECT_LT(asked, signedIn);
    const std::string request = "method=station.getPlaylist";
    EXPECT_LT(log.find(request), signedIn) << "the request went out while the banner held";
    // Only requests logged before Playing are counted. One request means the player screen took
    // the early playlist instead of asking again.
    EXPECT_EQ(countOf(log, request, playing), 1u) << "the player screen took the playlist asked for early";
    EXPECT_NE(log.find("VelmaraPhone::playStation: playing the playlist asked for early"), std::string::npos);
    EXPECT_LT(log.find("StationScreen: back to the station played last, " + lastStation), playing);
    // No status change before the sign-in, so nothing played behind the banner.
    EXPECT_EQ(countOf(log, "statusChange", signedIn), 0u) << "nothing was heard behind the banner";
    // A first track readied before the banner's time ran out plays on from where it waits.
    const std::size_t readied = log.find("the early playlist's first track is readied");
    // readied is npos when the line is missing, and npos is never below signedIn, so this check
    // then does not run.
    if (readied < signedIn) {
        EXPECT_NE(log.find("WMPPlayerPlayFromURL: the readied stream plays"), std::string::npos);
    }
    EXPECT_EQ(stopClient(), 0);
}

} // namespace
