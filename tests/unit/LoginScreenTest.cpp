/*
 * Drives LoginScreen through a headless window client. The tests set its page directly, hand it
 * request replies and key presses through the window procedure, then check the page, the awaited
 * request, the soft keys, the form texts and what the session stored. Covered are the page table,
 * the result-code table on both paths, the start-up chain of requests, the sign-in and account
 * forms, rotation, key navigation, and the splash banner's timing and drawing.
 */
#include "ui/LoginScreen.h"
#include "base/Clock.h"
#include "base/KeyCodes.h"
#include "base/Messages.h"
#include "base/TextUtils.h"
#include "platform/Image.h"
#include "session/VelmaraPhone.h"
#include "session/WorkerThread.h"
#include "tests/support/HeadlessClient.h"
#include "ui/ImageIds.h"
#include "ui/SoftKeyBar.h"

#include <gtest/gtest.h>

namespace {

// The window client over a headless window with the real login and about screens, the rest
// recorders. Its session talks to a loopback port where nothing listens, so the workers the pages
// start end at once; the tests hand the screen the replies themselves, through the window
// procedure, and never let the workers' own reach it.
struct Harness
{
    // settings is built from folder, and client from settings and queue. This works only because
    // the members below are declared in that order, which is the order they are constructed in.
    explicit Harness(int width = 240, int height = 320)
        : settings(unreachable(folder, width, height)), client(settings, queue, {SCREEN_LOGIN, SCREEN_HELP})
    {
        // Switching to the login screen starts its first page and that page's request, which the
        // start-up test sees as LOGIN_CHECKING_UPGRADE awaiting UM_UPGRADE_CHECK_DONE.
        EXPECT_TRUE(client.initInstance());
        client.switchScreen(SCREEN_LOGIN);
    }
    // Waits up to ten seconds for the workers the pages started, before the members they may use
    // are destroyed.
    ~Harness() { waitForWorkerThreads(std::chrono::seconds(10)); }

    static Settings unreachable(const TempFolder& folder, int width, int height)
    {
        Settings settings = HeadlessClient::settingsFor(folder, width, height);
        // Port 1 on the loopback address, for both protocols, so every request the pages start
        // fails at once instead of reaching a service.
        settings.host = "127.0.0.1";
        settings.httpPort = 1;
        settings.httpsPort = 1;
        return settings;
    }
    // A banner whose image is a black block of that size.
    void holdBanner(int width, int height)
    {
        platform::Canvas block(width, height, settings.fontFace);
        block.fillRect({0, 0, width, height}, {0, 0, 0});
        const std::string path = folder.file("banner.png");
        // Written to a PNG and decoded again, so the banner holds a platform::Image made from real
        // file bytes.
        block.writePng(path);
        auto banner = std::make_unique<BannerAd>("", "http://127.0.0.1:1/seen", "");
        banner->m_pImage = platform::Image::decode(TempFolder::read(path));
        // holdsBanner reads the banner pointer under the same lock.
        std::lock_guard lock(phone().m_csQueue);
        phone().m_pBannerAd = std::move(banner);
    }
    bool holdsBanner()
    {
        std::lock_guard lock(phone().m_csQueue);
        return phone().m_pBannerAd != nullptr;
    }

    LoginScreen& login() { return *dynamic_cast<LoginScreen*>(client.screenAt(SCREEN_LOGIN)); }
    VelmaraPhone& phone() { return client.phone(); }
    void reply(std::uint32_t message, ResultCode code, std::intptr_t lParam = 0)
    {
        // The result code travels as the message's first parameter and lParam as the second.
        client.windowProc({message, static_cast<std::uintptr_t>(code), lParam});
    }
    void press(std::uintptr_t key) { client.windowProc({WM_KEYUP, key, 0}); }
    void signInAs(bool webSubscriber)
    {
        auto user = std::make_shared<VelmaraUser>();
        user->username = "ana@listeners.example";
        user->isWebSubscriber = webSubscriber;
        // The user is set under m_csCredentials, the lock that guards m_pUser.
        std::lock_guard lock(phone().m_csCredentials);
        phone().m_pUser = user;
    }
    // On the sign-in path (signingIn) or the account path, waiting for the request's reply.
    void waitingFor(bool signingIn)
    {
        // The form page set first puts the screen on that path, so the busy page set next, and the
        // reply it gets, belong to that path.
        login().setState(signingIn ? LOGIN_SIGN_IN : LOGIN_TERMS);
        login().setState(signingIn ? LOGIN_SIGNING_IN : LOGIN_CREATING_ACCOUNT);
    }
    // Whether the application was asked to end.
    bool ended() const { return !client.running(); }

    TempFolder folder;
    Settings settings;
    platform::MessageQueue queue;
    HeadlessClient client;
};

TEST(LoginScreen, EveryPageHasItsSoftKeysAndKind)
{
    // Each property belongs to exactly one kind of page: a message id only to message pages, both
    // form layouts only to form pages, and a started request only to busy pages. The exit pad
    // shows only on the welcome, terms and newsletter pages.
    for (int i = 0; i < LOGIN_STATE_COUNT; ++i) {
        const LoginPage& page = loginPage(static_cast<LoginState>(i));
        SCOPED_TRACE(page.name);
        EXPECT_EQ(page.kind == LoginPage::Kind::Message, page.messageId != 0);
        EXPECT_EQ(page.kind == LoginPage::Kind::Form, page.portraitForm > 0 && page.wideForm > 0);
        EXPECT_EQ(page.kind == LoginPage::Kind::Busy, page.startsRequest != 0);
        EXPECT_EQ(page.showsExitPad, i == LOGIN_WELCOME || i == LOGIN_TERMS || i == LOGIN_NEWSLETTER);
    }
    EXPECT_STREQ(loginPage(LOGIN_NOT_IN_COUNTRY).name, "NOT_IN_COUNTRY");
    EXPECT_STREQ(loginPage(LOGIN_CONFIRM_EXIT).name, "CONFIRM_EXIT");
}

// Every code of the error table, and the codes the table does not name, from the reply of the user
// login (sign-in path) and of the account creation (account path), through the window procedure.
TEST(LoginScreen, EveryResultCodeLeadsToItsPageOnBothPaths)
{
    struct Case
    {
        ResultCode code;
        LoginState afterSignIn;
        LoginState afterCreation;
    };
    // Only two codes lead to different pages on the two paths. An inactive user is an unexpected
    // error when creating an account, and an invalid password there leads to the too-short page.
    const Case cases[] = {
        {ERROR_MAINTENANCE_MODE, LOGIN_MAINTENANCE, LOGIN_MAINTENANCE},
        {ERROR_INVALID_LOGIN, LOGIN_LOGIN_FAILED, LOGIN_LOGIN_FAILED},
        {ERROR_ACCOUNT_NOT_ACTIVE, LOGIN_ACCOUNT_INACTIVE, LOGIN_ACCOUNT_INACTIVE},
        {ERROR_USER_NOT_ACTIVE, LOGIN_ACCOUNT_INACTIVE, LOGIN_UNEXPECTED_ERROR},
        {ERROR_DEVICE_NOT_FOUND, LOGIN_WELCOME, LOGIN_WELCOME},
        {ERROR_INVALID_USERNAME, LOGIN_LOGIN_FAILED, LOGIN_LOGIN_FAILED},
        {ERROR_INVALID_PASSWORD, LOGIN_LOGIN_FAILED, LOGIN_PASSWORD_TOO_SHORT},
        {ERROR_USERNAME_ALREADY_EXISTS, LOGIN_EMAIL_IN_USE, LOGIN_EMAIL_IN_USE},
        {ERROR_DEVICE_ALREADY_ASSOCIATED, LOGIN_PHONE_LINKED, LOGIN_PHONE_LINKED},
        {ERROR_INVALID_ZIP_CODE, LOGIN_BAD_ZIP_CODE, LOGIN_BAD_ZIP_CODE},
        {ERROR_INVALID_BIRTH_YEAR, LOGIN_BAD_BIRTH_YEAR, LOGIN_BAD_BIRTH_YEAR},
        {ERROR_USER_TOO_YOUNG, LOGIN_TOO_YOUNG, LOGIN_TOO_YOUNG},
        {ERROR_INVALID_COUNTRY_CODE, LOGIN_NOT_IN_COUNTRY, LOGIN_NOT_IN_COUNTRY},
        {VELMARA_ERROR_NETWORK, LOGIN_NETWORK_ERROR, LOGIN_NETWORK_ERROR},
        {VELMARA_ERROR_NOT_SIGNED_IN, LOGIN_LOGIN_FAILED, LOGIN_LOGIN_FAILED},
        {VELMARA_ERROR_MISSING_DATA, LOGIN_UNEXPECTED_ERROR, LOGIN_UNEXPECTED_ERROR},
        {ERROR_INVALID_AUTH_TOKEN, LOGIN_UNEXPECTED_ERROR, LOGIN_UNEXPECTED_ERROR},
        {ERROR_STATION_LIST_UNAVAILABLE, LOGIN_UNEXPECTED_ERROR, LOGIN_UNEXPECTED_ERROR},
        {1099, LOGIN_UNEXPECTED_ERROR, LOGIN_UNEXPECTED_ERROR},
    };
    // One harness serves every case, because waitingFor puts the page back on its path before each
    // reply, so no earlier case's page carries over.
    Harness harness;
    for (const Case& c : cases) {
        for (const bool signingIn : {true, false}) {
            SCOPED_TRACE(std::to_string(c.code) + (signingIn ? " signing in" : " creating an account"));
            harness.waitingFor(signingIn);
            harness.reply(signingIn ? UM_USER_LOGIN_DONE : UM_CREATE_USER_DONE, c.code);
            const LoginState expected = signingIn ? c.afterSignIn : c.afterCreation;
            EXPECT_EQ(harness.login().state(), expected) << loginPage(harness.login().state()).name;
            // Only the unexpected-error page keeps the code, which it draws above the soft-key bar
            // (see the drawing test).
            if (expected == LOGIN_UNEXPECTED_ERROR) {
                EXPECT_EQ(harness.login().errorCode(), c.code);
            }
            // Whatever the code, the reply leaves nothing awaited and the login screen still
            // showing.
            EXPECT_EQ(harness.login().awaiting(), 0u);
            EXPECT_EQ(harness.client.currentScreenIndex(), SCREEN_LOGIN);
        }
    }
    // The same table holds for the association that follows a successful sign-in...
    harness.waitingFor(true);
    harness.reply(UM_USER_LOGIN_DONE, VELMARA_SUCCESS);
    // Success on the sign-in path starts the association request instead of moving on, so its
    // reply is the next one awaited.
    EXPECT_EQ(harness.login().state(), LOGIN_SIGNING_IN) << "the page stays while the handset is linked";
    EXPECT_EQ(harness.login().awaiting(), UM_ASSOCIATE_DEVICE_DONE);
    harness.reply(UM_ASSOCIATE_DEVICE_DONE, ERROR_DEVICE_ALREADY_ASSOCIATED);
    EXPECT_EQ(harness.login().state(), LOGIN_PHONE_LINKED);
    // ... except that the partner's own refused credentials are no fault of the listener's.
    harness.login().setState(LOGIN_PARTNER_LOGIN);
    harness.reply(UM_PARTNER_LOGIN_DONE, ERROR_INVALID_LOGIN);
    EXPECT_EQ(harness.login().state(), LOGIN_UNEXPECTED_ERROR);
    EXPECT_EQ(harness.login().errorCode(), ERROR_INVALID_LOGIN);
}

TEST(LoginScreen, TheStartUpRequestsFollowOneAnotherAndAnUnlinkedHandsetIsAsked)
{
    Harness harness;
    LoginScreen& login = harness.login();
    EXPECT_EQ(login.state(), LOGIN_CHECKING_UPGRADE);
    EXPECT_EQ(login.awaiting(), UM_UPGRADE_CHECK_DONE);
    // A failed check does not keep the listener out.
    harness.reply(UM_UPGRADE_CHECK_DONE, VELMARA_ERROR_NETWORK);
    EXPECT_EQ(login.state(), LOGIN_PARTNER_LOGIN);
    // Replies the page does not wait for change nothing.
    harness.reply(UM_DEVICE_INFO_DONE, VELMARA_SUCCESS);
    harness.reply(UM_STATIONS_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(login.state(), LOGIN_PARTNER_LOGIN);
    // Partner login success leads to the device check. A not-found reply there marks the handset
    // as unlinked, so the welcome question follows with No and Yes on the soft keys.
    harness.reply(UM_PARTNER_LOGIN_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(login.state(), LOGIN_DEVICE_CHECK);
    harness.reply(UM_DEVICE_INFO_DONE, ERROR_DEVICE_NOT_FOUND);
    EXPECT_EQ(login.state(), LOGIN_WELCOME);
    EXPECT_EQ(login.awaiting(), 0u);
    EXPECT_EQ(harness.client.softKeys().leftImage(), IMG_KEY_NO);
    EXPECT_EQ(harness.client.softKeys().rightImage(), IMG_KEY_YES);
    EXPECT_EQ(login.message(), harness.client.messages().text(MSG_WELCOME));

    // A linked handset: device login, then (no banner for a web subscriber) the station list.
    Harness linked;
    linked.reply(UM_UPGRADE_CHECK_DONE, VELMARA_SUCCESS);
    linked.reply(UM_PARTNER_LOGIN_DONE, VELMARA_SUCCESS);
    linked.reply(UM_DEVICE_INFO_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(linked.login().state(), LOGIN_DEVICE_LOGIN);
    // The user is put in place before the device-login reply, because handling that reply is what
    // decides whether a banner is asked for.
    linked.signInAs(true);
    linked.reply(UM_DEVICE_LOGIN_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(linked.login().state(), LOGIN_LOADING_STATIONS);
    // One station is added before the list's reply, so the station screen follows; with none, the
    // splash test shows the search screen instead.
    linked.phone().addStation(
        std::make_unique<VelmaraStation>("1", "Medleycast", "t1", false, false, false, false, true));
    linked.reply(UM_STATIONS_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(linked.client.currentScreenIndex(), SCREEN_STATIONS);
}

TEST(LoginScreen, AnUpgradeIsOfferedInsteadOfSigningIn)
{
    Harness harness;
    // With an upgrade required, a successful check offers the upgrade instead of the partner
    // login. F1, the left soft key showing Exit, then ends the application.
    harness.phone().m_bUpgradeRequired = true;
    harness.reply(UM_UPGRADE_CHECK_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(harness.login().state(), LOGIN_UPGRADE_AVAILABLE);
    EXPECT_EQ(harness.client.softKeys().leftImage(), IMG_KEY_EXIT);
    harness.press(VK_F1);
    EXPECT_TRUE(harness.ended());
}

TEST(LoginScreen, TheSignInFormStoresTheAddressAndThePasswordAsTyped)
{
    Harness harness;
    LoginScreen& login = harness.login();
    login.setState(LOGIN_WELCOME);
    harness.press(VK_F2);
    ASSERT_EQ(login.state(), LOGIN_SIGN_IN);
    platform::Dialog* form = login.dialog();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->templateId(), 144) << "the portrait form";
    EXPECT_EQ(form->focusedItem(), LoginForm::kUserPart);
    // Non-ASCII text in every field checks that the UTF-8 bytes reach the session unchanged. The
    // address is the user part and the domain joined with @.
    form->setItemText(LoginForm::kUserPart, "zoë");
    form->setItemText(LoginForm::kDomain, "listeners.example");
    form->setItemText(LoginForm::kPassword, "pâté ✓");
    // Enter submits the sign-in form, as F2 does further down.
    harness.press(VK_RETURN);
    EXPECT_EQ(login.state(), LOGIN_SIGNING_IN);
    EXPECT_EQ(login.dialog(), nullptr);
    EXPECT_EQ(harness.phone().m_strUsername, "zoë@listeners.example");
    EXPECT_EQ(harness.phone().m_strPassword, "pâté ✓");

    // A refusal brings the form back with everything still in it; the session forgets the password.
    harness.reply(UM_USER_LOGIN_DONE, ERROR_INVALID_PASSWORD);
    EXPECT_TRUE(harness.phone().m_strPassword.empty());
    ASSERT_EQ(login.state(), LOGIN_LOGIN_FAILED);
    harness.press(VK_F1);
    ASSERT_NE(login.dialog(), nullptr);
    EXPECT_EQ(login.dialog()->itemText(LoginForm::kUserPart), "zoë");
    EXPECT_EQ(login.dialog()->itemText(LoginForm::kPassword), "pâté ✓");

    // The service takes at most 383 characters of address.
    login.dialog()->setItemText(LoginForm::kUserPart, std::string(200, 'a') + "é" + std::string(199, 'b'));
    harness.press(VK_F2);
    ASSERT_EQ(login.state(), LOGIN_SIGNING_IN);
    EXPECT_EQ(toCodePoints(harness.phone().m_strUsername).size(), 383u);
    EXPECT_EQ(harness.phone().m_strUsername.substr(199, 4), "aéb");
    // A refusal, then F1 back to the form with its texts, ready for the next check.
    harness.reply(UM_USER_LOGIN_DONE, ERROR_INVALID_USERNAME);
    harness.press(VK_F1);

    // An empty field is caught before anything is sent.
    login.dialog()->setItemText(LoginForm::kDomain, "");
    harness.press(VK_F2);
    EXPECT_EQ(login.state(), LOGIN_MISSING_FIELDS);
    EXPECT_EQ(login.awaiting(), 0u);
    // Enter on the missing-fields page returns to the sign-in form, the path it came from.
    harness.press(VK_RETURN);
    EXPECT_EQ(login.state(), LOGIN_SIGN_IN);
}

TEST(LoginScreen, TheAccountFormIsCheckedHereOnlyForWhatIsMissingOrTooShort)
{
    struct Case
    {
        const char* label;
        const char* user;
        const char* password;
        const char* birthYear;
        const char* zip;
        LoginState expected;
    };
    // The checks run in a fixed order: missing fields first, then a zip under five characters,
    // then a birth year under four. Longer values and short passwords are left to the service.
    // Lengths count characters, so "9411é" is five.
    const Case cases[] = {
        {"no user part", "", "secret", "1990", "94110", LOGIN_MISSING_FIELDS},
        {"no password", "ana", "", "1990", "94110", LOGIN_MISSING_FIELDS},
        {"missing fields before a short zip", "", "secret", "19", "941", LOGIN_MISSING_FIELDS},
        {"four-digit zip", "ana", "secret", "1990", "9411", LOGIN_BAD_ZIP_CODE},
        {"zip before birth year", "ana", "secret", "19", "9411", LOGIN_BAD_ZIP_CODE},
        {"three-digit birth year", "ana", "secret", "199", "94110", LOGIN_BAD_BIRTH_YEAR},
        {"six-digit zip goes to the service", "ana", "secret", "1990", "941101", LOGIN_CREATING_ACCOUNT},
        {"five-digit birth year goes to the service", "ana", "secret", "19901", "94110",
         LOGIN_CREATING_ACCOUNT},
        {"characters, not bytes", "ana", "secret", "1990", "9411é", LOGIN_CREATING_ACCOUNT},
        {"short password goes to the service", "ana", "abc", "1990", "94110", LOGIN_CREATING_ACCOUNT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Harness harness;
        harness.login().setState(LOGIN_NEWSLETTER);
        harness.press(VK_F2); // yes to the newsletter
        platform::Dialog* form = harness.login().dialog();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->templateId(), 140);
        form->setItemText(LoginForm::kUserPart, c.user);
        form->setItemText(LoginForm::kDomain, "listeners.example");
        form->setItemText(LoginForm::kPassword, c.password);
        form->setItemText(LoginForm::kBirthYear, c.birthYear);
        form->setItemText(LoginForm::kZipCode, c.zip);
        // Gender index 1 checks that the selection reaches m_iGender and survives the trip to an
        // error page and back.
        form->selectIndex(LoginForm::kGender, 1);
        harness.press(VK_F2);
        EXPECT_EQ(harness.login().state(), c.expected);
        EXPECT_EQ(harness.login().awaiting(),
                  c.expected == LOGIN_CREATING_ACCOUNT ? UM_CREATE_USER_DONE : 0u);
        if (c.expected == LOGIN_CREATING_ACCOUNT) {
            const VelmaraPhone& phone = harness.phone();
            EXPECT_EQ(phone.m_strUsername, "ana@listeners.example");
            EXPECT_EQ(phone.m_strZipCode, c.zip);
            EXPECT_EQ(phone.m_iBirthYear, static_cast<std::uint32_t>(std::stoul(c.birthYear)));
            EXPECT_EQ(phone.m_iGender, 1u);
            EXPECT_TRUE(phone.m_bEmailOptIn);
        } else {
            // OK goes back to the form, everything still in it.
            harness.press(VK_F2);
            ASSERT_NE(harness.login().dialog(), nullptr);
            EXPECT_EQ(harness.login().dialog()->itemText(LoginForm::kZipCode), c.zip);
            EXPECT_EQ(harness.login().dialog()->selectedIndex(LoginForm::kGender), 1);
        }
    }
}

TEST(LoginScreen, TurningTheWindowReopensTheFormInTheOtherLayoutWithItsTexts)
{
    Harness harness;
    LoginScreen& login = harness.login();
    login.setState(LOGIN_NEWSLETTER);
    harness.press(VK_F1);
    // F1 on the newsletter page opens the same account form (template 140) as F2 does in the test
    // above.
    ASSERT_EQ(login.dialog()->templateId(), 140);
    const std::pair<int, const char*> typed[] = {{LoginForm::kUserPart, "ana"},
                                                 {LoginForm::kDomain, "listeners.example"},
                                                 {LoginForm::kPassword, "s3cret"},
                                                 {LoginForm::kBirthYear, "1990"},
                                                 {LoginForm::kZipCode, "94110"}};
    for (const auto& [id, text] : typed)
        login.dialog()->setItemText(id, text);
    login.dialog()->selectIndex(LoginForm::kGender, 1);
    // The zip field had the last key press: it keeps the focus across the turn.
    login.dialog()->focus(LoginForm::kZipCode);
    login.dialog()->handleKey(WM_KEYDOWN, VK_RIGHT, 0);
    login.dialog()->handleKey(WM_KEYUP, VK_RIGHT, 0);

    // The turn posts messages to the queue, and peek takes each one out, which is what ends the
    // loop. Only WM_WINDOWPOSCHANGED is dispatched; the test relies on it alone to bring the form
    // back in the other layout.
    harness.client.window().rotate();
    platform::Message message;
    while (harness.queue.peek(message)) {
        if (message.message == WM_WINDOWPOSCHANGED)
            harness.client.dispatch(message);
    }
    // 240 x 320 turned is 320 x 240, so the bar's top now lies at 240 - kHeight.
    ASSERT_EQ(harness.client.screenWidth(), 320);
    ASSERT_NE(login.dialog(), nullptr);
    EXPECT_EQ(login.dialog()->templateId(), 155) << "the landscape form";
    for (const auto& [id, text] : typed)
        EXPECT_EQ(login.dialog()->itemText(id), text) << id;
    EXPECT_EQ(login.dialog()->selectedIndex(LoginForm::kGender), 1);
    EXPECT_EQ(login.dialog()->focusedItem(), LoginForm::kZipCode);
    const platform::Rect box = login.dialog()->rect();
    EXPECT_EQ(box.left, 0);
    EXPECT_LE(box.bottom, 240 - SoftKeyBar::kHeight) << "the form stays above the soft-key bar";
}

TEST(LoginScreen, TheFormsLeftAndBackKeysEraseInsteadOfLeaving)
{
    Harness harness;
    LoginScreen& login = harness.login();
    login.setState(LOGIN_SIGN_IN);
    login.dialog()->setItemText(LoginForm::kUserPart, "anna");
    login.dialog()->focus(LoginForm::kUserPart);
    // Both keys go to the focused field as a key down and up pair. Each erases one character, so
    // "anna" becomes "an" and the page stays.
    for (const std::uintptr_t key : {VK_LEFT, VK_ESCAPE}) {
        harness.client.dispatch({WM_KEYDOWN, key, 0});
        harness.client.dispatch({WM_KEYUP, key, 0});
    }
    EXPECT_EQ(login.state(), LOGIN_SIGN_IN);
    EXPECT_EQ(login.dialog()->itemText(LoginForm::kUserPart), "an");
    // The soft key still leaves.
    harness.client.dispatch({WM_KEYDOWN, VK_F1, 0});
    harness.client.dispatch({WM_KEYUP, VK_F1, 0});
    EXPECT_EQ(login.state(), LOGIN_WELCOME);
}

// Keys on the question and message pages: where each leads.
TEST(LoginScreen, KeysLeadWhereThePageSays)
{
    // Two values past the last real state stand for outcomes that are not pages: the warning
    // screen and the application ending.
    constexpr LoginState kWarning = LOGIN_STATE_COUNT;
    constexpr LoginState kEnds = static_cast<LoginState>(LOGIN_STATE_COUNT + 1);
    struct Case
    {
        LoginState from;
        bool signingIn;
        std::uintptr_t key;
        LoginState to;
    };
    // A page that leads to itself ignores that key: welcome on Enter, not-in-country on F1,
    // signing in on F1.
    const Case cases[] = {
        {LOGIN_WELCOME, false, VK_F1, LOGIN_TERMS},
        {LOGIN_WELCOME, false, VK_F2, LOGIN_SIGN_IN},
        {LOGIN_WELCOME, false, VK_UP, LOGIN_CONFIRM_EXIT},
        {LOGIN_WELCOME, false, VK_ESCAPE, kWarning},
        {LOGIN_WELCOME, false, VK_LEFT, kWarning},
        {LOGIN_WELCOME, false, VK_RETURN, LOGIN_WELCOME},
        {LOGIN_TERMS, false, VK_F1, LOGIN_WELCOME},
        {LOGIN_TERMS, false, VK_ESCAPE, LOGIN_WELCOME},
        {LOGIN_TERMS, false, VK_F2, LOGIN_NEWSLETTER},
        {LOGIN_TERMS, false, VK_UP, LOGIN_CONFIRM_EXIT},
        {LOGIN_NEWSLETTER, false, VK_LEFT, LOGIN_TERMS},
        {LOGIN_NEWSLETTER, false, VK_F1, LOGIN_CREATE_ACCOUNT},
        {LOGIN_CREATE_ACCOUNT, false, VK_F1, LOGIN_NEWSLETTER},
        {LOGIN_SIGN_IN, true, VK_F1, LOGIN_WELCOME},
        {LOGIN_MISSING_FIELDS, true, VK_F2, LOGIN_SIGN_IN},
        {LOGIN_MISSING_FIELDS, false, VK_RETURN, LOGIN_CREATE_ACCOUNT},
        {LOGIN_BAD_BIRTH_YEAR, false, VK_F2, LOGIN_CREATE_ACCOUNT},
        {LOGIN_BAD_ZIP_CODE, true, VK_F2, LOGIN_SIGN_IN},
        {LOGIN_EMAIL_IN_USE, false, VK_RETURN, LOGIN_CREATE_ACCOUNT},
        {LOGIN_TOO_YOUNG, false, VK_F2, LOGIN_CREATE_ACCOUNT},
        {LOGIN_NOT_IN_COUNTRY, false, VK_F2, LOGIN_CREATE_ACCOUNT},
        {LOGIN_NOT_IN_COUNTRY, false, VK_F1, LOGIN_NOT_IN_COUNTRY},
        {LOGIN_PHONE_LINKED, false, VK_F2, LOGIN_SIGN_IN},
        {LOGIN_PASSWORD_TOO_SHORT, true, VK_RETURN, LOGIN_CREATE_ACCOUNT},
        {LOGIN_LOGIN_FAILED, true, VK_F1, LOGIN_SIGN_IN},
        {LOGIN_LOGIN_FAILED, true, VK_RETURN, LOGIN_PASSWORD_HELP},
        {LOGIN_PASSWORD_HELP, true, VK_F1, LOGIN_SIGN_IN},
        {LOGIN_PASSWORD_HELP, true, VK_F2, LOGIN_SENDING_PASSWORD},
        {LOGIN_CONFIRM_EXIT, false, VK_F2, kEnds},
        {LOGIN_ACCOUNT_INACTIVE, false, VK_RETURN, kEnds},
        {LOGIN_NETWORK_ERROR, false, VK_F2, kEnds},
        {LOGIN_UNEXPECTED_ERROR, false, VK_RETURN, kEnds},
        {LOGIN_PASSWORD_SENT, false, VK_F2, kEnds},
        {LOGIN_MAINTENANCE, false, VK_RETURN, kEnds},
        {LOGIN_MAINTENANCE, false, VK_F2, kEnds},
        {LOGIN_UPGRADE_AVAILABLE, false, VK_F1, kEnds},
        {LOGIN_SIGNING_IN, true, VK_F1, LOGIN_SIGNING_IN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(loginPage(c.from).name) + " key " + std::to_string(c.key));
        Harness harness;
        // Each case gets a fresh harness, put first on the path named by signingIn. That way pages
        // that act by path, such as missing fields or bad zip, lead back to the right form.
        harness.login().setState(c.signingIn ? LOGIN_SIGN_IN : LOGIN_TERMS);
        harness.login().setState(c.from);
        harness.press(c.key);
        if (c.to == kEnds) {
            EXPECT_TRUE(harness.ended());
        } else if (c.to == kWarning) {
            EXPECT_EQ(harness.client.currentScreenIndex(), SCREEN_WARNING);
            EXPECT_FALSE(harness.ended());
        } else {
            EXPECT_FALSE(harness.ended());
            EXPECT_EQ(harness.client.currentScreenIndex(), SCREEN_LOGIN);
            EXPECT_EQ(harness.login().state(), c.to) << loginPage(harness.login().state()).name;
        }
    }

    // A failure that may pass offers Retry, which repeats the request from its page, and Back to the
    // form the request was sent from; Exit stays.
    for (const ResultCode code : {VELMARA_ERROR_NETWORK, ERROR_MAINTENANCE_MODE, ResultCode(1099)}) {
        SCOPED_TRACE(code);
        Harness failing;
        failing.login().setState(LOGIN_SIGN_IN);
        failing.login().setState(LOGIN_SIGNING_IN);
        failing.reply(UM_USER_LOGIN_DONE, code);
        EXPECT_EQ(failing.client.softKeys().leftImage(), IMG_KEY_RETRY);
        EXPECT_EQ(failing.client.softKeys().rightImage(), IMG_KEY_EXIT);
        failing.press(VK_F1);
        EXPECT_EQ(failing.login().state(), LOGIN_SIGNING_IN);
        EXPECT_EQ(failing.login().awaiting(), UM_USER_LOGIN_DONE);
        // A second failure returns to the failure page, where Escape (Back) goes to the form of
        // the path instead of retrying.
        failing.reply(UM_USER_LOGIN_DONE, code);
        failing.press(VK_ESCAPE);
        EXPECT_EQ(failing.login().state(), LOGIN_SIGN_IN);
        EXPECT_FALSE(failing.ended());
    }

    // The exit question goes back to the page it was asked from.
    Harness harness;
    harness.login().setState(LOGIN_NEWSLETTER);
    harness.press(VK_UP);
    EXPECT_EQ(harness.client.softKeys().leftImage(), IMG_KEY_CANCEL);
    harness.press(VK_F1);
    EXPECT_EQ(harness.login().state(), LOGIN_NEWSLETTER);

    // With the warning switched off, Back on the welcome question ends the application.
    Harness quiet;
    // The registry value skipWarning set to 1 switches the warning screen off.
    quiet.client.registry().setDword("skipWarning", 1);
    quiet.login().setState(LOGIN_WELCOME);
    quiet.press(VK_ESCAPE);
    EXPECT_TRUE(quiet.ended());
}

TEST(LoginScreen, TheSplashBannerStaysTwoSecondsAndIsReported)
{
    // A fixed clock lets the test count the banner's two seconds in steps it makes itself;
    // useSystemTime at the end restores the real clock for later tests.
    platform::clock::setFixedTime(platform::clock::fileTimeFromUnixSeconds(1'800'000'000));
    Harness harness;
    LoginScreen& login = harness.login();
    harness.login().setState(LOGIN_DEVICE_LOGIN);
    harness.signInAs(false);
    harness.reply(UM_DEVICE_LOGIN_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(login.awaiting(), UM_BANNER_AD_DONE) << "a listener who is no web subscriber sees a banner";
    harness.holdBanner(300, 50);
    harness.reply(UM_BANNER_AD_DONE, VELMARA_SUCCESS, 7); // a now-playing banner's: not this one
    EXPECT_EQ(login.state(), LOGIN_DEVICE_LOGIN);
    harness.reply(UM_BANNER_AD_DONE, VELMARA_SUCCESS);
    // The reply with lParam 0 is the awaited one, so the page moves on to loading stations.
    EXPECT_EQ(login.state(), LOGIN_LOADING_STATIONS);

    // The clock counts in 100-nanosecond steps, as 15'000'000 for 1.5 s shows; two seconds would
    // be 20'000'000.
    platform::clock::advance(15'000'000); // 1.5 s
    harness.reply(UM_STATIONS_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(harness.client.currentScreenIndex(), SCREEN_LOGIN) << "half a second of the banner is left";
    // The splash timer is sent by hand instead of waited for; its arrival finishes the switch that
    // the banner held back.
    harness.client.windowProc({WM_TIMER, LoginScreen::kSplashTimer, 0});
    EXPECT_EQ(harness.client.currentScreenIndex(), SCREEN_SEARCH) << "no stations: the search screen";
    EXPECT_FALSE(harness.holdsBanner()) << "the banner went with the login screen";
    platform::clock::useSystemTime();
}

TEST(LoginScreen, ABannerShownLongEnoughDoesNotHoldTheStationListBack)
{
    platform::clock::setFixedTime(platform::clock::fileTimeFromUnixSeconds(1'800'000'000));
    Harness harness;
    harness.holdBanner(300, 50);
    harness.login().setState(LOGIN_LOADING_STATIONS);
    // Two full seconds have passed when the stations arrive, so the switch to the station screen
    // is not held back.
    platform::clock::advance(20'000'000);
    harness.phone().addStation(
        std::make_unique<VelmaraStation>("1", "Medleycast", "t1", false, false, false, false, true));
    harness.reply(UM_STATIONS_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(harness.client.currentScreenIndex(), SCREEN_STATIONS);
    platform::clock::useSystemTime();
}

TEST(LoginScreen, SigningOutClearsTheFormsAndStartsAtTheWelcomeQuestion)
{
    Harness harness;
    LoginScreen& login = harness.login();
    login.setState(LOGIN_SIGN_IN);
    login.dialog()->setItemText(LoginForm::kUserPart, "ana");
    login.dialog()->setItemText(LoginForm::kPassword, "s3cret");
    // Leaving the login screen closes the form. m_bSignedOut then makes the next visit start over
    // at the welcome page with nothing awaited.
    harness.client.switchScreen(SCREEN_STATIONS);
    EXPECT_EQ(login.dialog(), nullptr) << "the form closes with the screen";

    harness.phone().m_bSignedOut = true;
    harness.client.switchScreen(SCREEN_LOGIN);
    EXPECT_EQ(login.state(), LOGIN_WELCOME);
    EXPECT_EQ(login.awaiting(), 0u);
    // F2 on the welcome page opens the sign-in form, now empty although text was typed before
    // leaving.
    harness.press(VK_F2);
    ASSERT_NE(login.dialog(), nullptr);
    EXPECT_EQ(login.dialog()->itemText(LoginForm::kUserPart), "");
    EXPECT_EQ(login.dialog()->itemText(LoginForm::kPassword), "");
}

TEST(LoginScreen, PagesDrawTheirPartsWithinTheWindow)
{
    // Both sizes are portrait, with the soft-key bar kHeight tall along the bottom.
    for (const auto& [width, height] : {std::pair{240, 320}, std::pair{480, 640}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        Harness harness(width, height);
        platform::Canvas& canvas = harness.client.canvas();
        const int barTop = height - SoftKeyBar::kHeight;

        harness.login().setState(LOGIN_UNEXPECTED_ERROR);
        harness.login().paint(harness.client.clientRect());
        int white = 0;
        // Scans the 20 rows just above the bar in columns 20 to 199. Masking with 0xC0C0C0 keeps
        // only each channel's top two bits, so a pixel passes when every channel is 192 or more.
        for (int x = 20; x < 200; ++x) {
            for (int y = barTop - 20; y < barTop; ++y)
                white += (canvas.pixel(x, y) & 0xC0C0C0) == 0xC0C0C0; // white, or nearly so at the edges
        }
        EXPECT_GT(white, 10) << "the error code line above the soft-key bar";

        harness.login().setState(LOGIN_CHECKING_UPGRADE);
        harness.holdBanner(300, 50);
        harness.login().paint(harness.client.clientRect());
        // The banner (black here) sits on the bar, shrunk to the width of a narrow screen.
        EXPECT_EQ(canvas.pixel(2, barTop - 2), 0x000000u);
        // On a 240-wide screen the 300-pixel banner is narrowed to 240 and ends at 238. On 480 it
        // keeps its 300, and the screen colour shows at 302.
        EXPECT_EQ(canvas.pixel(std::min(width, 300) - 2, barTop - 2), 0x000000u);
        if (width > 300) {
            EXPECT_EQ(canvas.pixel(302, barTop - 2), 0x336699u);
        }
        EXPECT_EQ(canvas.pixel(2, barTop + 2), 0x333333u) << "the bar is not covered";
    }
}

} // namespace
