/*
 * Drives the explicit-content screen inside a HeadlessClient with key presses and posted
 * completion messages, then checks its state, message text, soft-key images, rows, account text
 * and dialog. The fixture builds the client on a temporary folder with a 240 by 320 window. Tests
 * write the VelmaraPhone fields that a request would have filled, then post the matching UM_*_DONE
 * message with a result code. Since nobody is signed in, the workers' real replies fail; settle
 * waits for the workers and drains the queue, so those late replies are seen to change nothing.
 */
#include "ui/ExplicitContentScreen.h"
#include "base/KeyCodes.h"
#include "base/MessageTable.h"
#include "base/Messages.h"
#include "protocol/ResultCodes.h"
#include "session/VelmaraPhone.h"
#include "session/WorkerThread.h"
#include "tests/support/HeadlessClient.h"
#include "ui/ImageIds.h"
#include "ui/ScreenIndex.h"

#include <gtest/gtest.h>

namespace {

using S = ExplicitContentScreen;

// The explicit-content screen in a headless window client. Nobody is signed in, so each request
// it starts ends at once with VELMARA_ERROR_NOT_SIGNED_IN; the tests post the completions they
// need themselves, and the workers' own replies must then find nothing to land on.
class ExplicitContentScreenTest : public ::testing::Test
{
protected:
    // m_settings is built before m_pClient because members initialise in declaration order and the
    // client takes the settings; the screen list passed names SCREEN_EXPLICIT.
    ExplicitContentScreenTest()
        : m_settings(HeadlessClient::settingsFor(m_folder, 240, 320)),
          m_pClient(std::make_unique<HeadlessClient>(m_settings, m_queue, std::vector<int>{SCREEN_EXPLICIT}))
    {
        EXPECT_TRUE(m_pClient->initInstance());
    }
    // The client goes first, then workers get up to ten seconds; waiting in the body keeps the
    // queue and folder alive until then, since members are destroyed after it.
    ~ExplicitContentScreenTest() override
    {
        m_pClient.reset();
        waitForWorkerThreads(std::chrono::seconds(10));
    }

    // Dispatches queued messages until peek finds none, skipping WM_QUIT so that a quit request is
    // not handed to the screen.
    void drain()
    {
        platform::Message message;
        while (m_queue.peek(message)) {
            if (message.message != WM_QUIT)
                m_pClient->dispatch(message);
        }
    }
    // The ASSERT fails the test if workers still run after ten seconds; only then are their posted
    // replies drained, so they arrive after the completions the test posted itself.
    void settle()
    {
        ASSERT_TRUE(waitForWorkerThreads(std::chrono::seconds(10)));
        drain();
    }
    // A full press is a key-down and then a key-up, both dispatched straight to the client instead
    // of going through the queue.
    void key(std::uintptr_t code)
    {
        m_pClient->dispatch({WM_KEYDOWN, code, 0});
        m_pClient->dispatch({WM_KEYUP, code, 0});
    }
    // Delivers a completion at once, with the result code in wParam and lParam left for extras
    // such as a queue generation.
    void post(std::uint32_t message, ResultCode code, std::intptr_t lParam = 0)
    {
        m_pClient->dispatch({message, static_cast<std::uintptr_t>(code), lParam});
    }

    // Opens the screen on an account whose filter and PIN state is already known.
    S& openKnown(bool filterOn, bool pinProtected)
    {
        VelmaraPhone& phone = m_pClient->phone();
        phone.m_bPINStateKnown = true;
        phone.m_bExplicitFilterEnabled = filterOn;
        phone.m_bExplicitPINProtected = pinProtected;
        // Leaving for the stations screen first makes the switch to SCREEN_EXPLICIT a fresh
        // opening even when that screen is already current.
        m_pClient->switchScreen(SCREEN_STATIONS);
        m_pClient->switchScreen(SCREEN_EXPLICIT);
        return screen();
    }
    // The slot must hold an ExplicitContentScreen; otherwise the cast yields null and the
    // dereference has nothing to point at.
    S& screen() { return *dynamic_cast<S*>(m_pClient->screenAt(SCREEN_EXPLICIT)); }
    // Name and domain are written only when the dialog has those fields, so the same helper serves
    // the PIN-only entry form, where they are ignored.
    void fill(const std::string& pin, const std::string& name = "", const std::string& domain = "")
    {
        platform::Dialog* dialog = screen().dialog();
        ASSERT_NE(dialog, nullptr);
        dialog->setItemText(S::kPinId, pin);
        if (dialog->hasItem(S::kNameId)) {
            dialog->setItemText(S::kNameId, name);
            dialog->setItemText(S::kDomainId, domain);
        }
    }

    // Soft-key image ids, compared against IMG_* values to tell which labels the screen shows.
    int leftKey() { return m_pClient->softKeys().leftImage(); }
    int rightKey() { return m_pClient->softKeys().rightImage(); }
    std::string text(int id) { return m_pClient->messages().text(id); }

    // Keep this order: m_settings needs m_folder, and m_pClient needs the settings and the queue,
    // so all three must stay above it.
    TempFolder m_folder;
    Settings m_settings;
    platform::MessageQueue m_queue;
    std::unique_ptr<HeadlessClient> m_pClient;
};

TEST_F(ExplicitContentScreenTest, TheFirstOpeningReadsTheFilterThenThePinAndLaterOnesDoNot)
{
    VelmaraPhone& phone = m_pClient->phone();
    m_pClient->switchScreen(SCREEN_EXPLICIT);
    S& explicitScreen = screen();
    // The first opening starts reading the filter, so both soft keys are blank while the screen is
    // busy.
    EXPECT_EQ(explicitScreen.state(), S::STATE_BUSY);
    EXPECT_EQ(leftKey(), IMG_NONE);
    EXPECT_EQ(rightKey(), IMG_NONE);

    // The filter's answer asks for the PIN state; a reply to anything else is not taken.
    post(UM_SET_FILTER_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(explicitScreen.state(), S::STATE_BUSY);
    phone.m_bExplicitFilterEnabled = true;
    post(UM_GET_FILTER_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(explicitScreen.state(), S::STATE_BUSY);
    phone.m_bPINStateKnown = true;
    post(UM_PIN_PROTECTED_DONE, VELMARA_SUCCESS);
    // The main page, with Back on the left and Select on the right, appears only once the
    // PIN-state reply is in.
    EXPECT_EQ(explicitScreen.state(), S::STATE_MAIN);
    EXPECT_EQ(leftKey(), IMG_KEY_BACK);
    EXPECT_EQ(rightKey(), IMG_KEY_SELECT);
    // The workers' own replies (not signed in) come too late to change anything.
    settle();
    EXPECT_EQ(explicitScreen.state(), S::STATE_MAIN);

    // F1, the left key showing Back, returns to the stations screen; reopening keeps STATE_MAIN
    // and starts no worker, because the state is already known.
    key(VK_F1);
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_STATIONS);
    m_pClient->switchScreen(SCREEN_EXPLICIT);
    EXPECT_EQ(explicitScreen.state(), S::STATE_MAIN);
    EXPECT_EQ(runningWorkerThreads(), 0);
}

TEST_F(ExplicitContentScreenTest, AFailedFirstReadShowsItsPageAndIsTriedAgainNextTime)
{
    m_pClient->switchScreen(SCREEN_EXPLICIT);
    // settle lets the worker fail unsigned, and its not-signed-in code lands on the update-failed
    // page.
    settle();
    EXPECT_EQ(screen().state(), S::STATE_UPDATE_FAILED);
    EXPECT_EQ(screen().message(), text(MSG_SETTINGS_FAILED));
    // Return dismisses the failure page; the read is started again on the next opening, which
    // therefore shows STATE_BUSY.
    key(VK_RETURN);
    EXPECT_EQ(screen().state(), S::STATE_MAIN);
    m_pClient->switchScreen(SCREEN_STATIONS);
    m_pClient->switchScreen(SCREEN_EXPLICIT);
    EXPECT_EQ(screen().state(), S::STATE_BUSY);
}

TEST_F(ExplicitContentScreenTest, TheRowsAndTheAccountTextFollowTheFilterAndThePin)
{
    struct Case
    {
        bool filterOn;
        bool pinProtected;
        std::vector<std::string> rows;
        const char* lines;
    };
    const Case cases[] = {
        {false, false, {"Disable Explicit Content"}, "  * ALLOW explicit content\n"},
        {false, true, {"Disable Explicit Content"}, "  * ALLOW explicit content\n"},
        {true,
         true,
         {"Enable Explicit Content"},
         "  * NOT ALLOW explicit content\n  * Explicit content is PIN protected\n"},
        {true,
         false,
         {"Enable Explicit Content", "Enable PIN Protection"},
         "  * NOT ALLOW explicit content\n  * Explicit content PIN is NOT set\n"},
    };
    {
        // m_pUser is replaced under m_csCredentials so the account text can show the address; it
        // is reset under the same lock at the end of the test.
        std::lock_guard lock(m_pClient->phone().m_csCredentials);
        m_pClient->phone().m_pUser = std::make_shared<VelmaraUser>(VelmaraUser{"juno@example.com", "1", "t"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        S& explicitScreen = openKnown(c.filterOn, c.pinProtected);
        EXPECT_EQ(explicitScreen.rows(), c.rows);
        EXPECT_EQ(explicitScreen.accountText(),
                  std::string("juno@example.com\n\nYour account is set to:\n") + c.lines);
        // The selection wraps over the rows there are.
        key(VK_DOWN);
        // With two rows, Down moves from 0 to 1 and a second Down wraps to 0; with one row each
        // move stays at 0, and Up from 0 lands on the last row.
        EXPECT_EQ(explicitScreen.selectedRow(), c.rows.size() == 2 ? 1 : 0);
        key(VK_DOWN);
        EXPECT_EQ(explicitScreen.selectedRow(), 0);
        key(VK_UP);
        EXPECT_EQ(explicitScreen.selectedRow(), static_cast<int>(c.rows.size()) - 1);
    }
    std::lock_guard lock(m_pClient->phone().m_csCredentials);
    m_pClient->phone().m_pUser.reset();
}

TEST_F(ExplicitContentScreenTest, TurningTheFilterOnAsksForNoPin)
{
    VelmaraPhone& phone = m_pClient->phone();
    S& explicitScreen = openKnown(false, false);
    // With the filter off, Return on the only row turns it on straight away, with no PIN form.
    key(VK_RETURN);
    EXPECT_EQ(explicitScreen.state(), S::STATE_BUSY);
    phone.m_bExplicitFilterEnabled = true;
    post(UM_SET_FILTER_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(explicitScreen.state(), S::STATE_FILTER_UPDATED);
    EXPECT_EQ(explicitScreen.message(), text(MSG_FILTER_UPDATED));
    // Once the confirmation is dismissed, the filter is on and no PIN is set, so the list has two
    // rows.
    key(VK_F2);
    EXPECT_EQ(explicitScreen.state(), S::STATE_MAIN);
    EXPECT_EQ(explicitScreen.rows().size(), 2u);
}

TEST_F(ExplicitContentScreenTest, ChoosingAPinChecksItAndTheAddressBeforeAsking)
{
    VelmaraPhone& phone = m_pClient->phone();
    S& explicitScreen = openKnown(true, false);
    // Down picks the second row, Enable PIN Protection, which opens the choose-PIN form with focus
    // on the PIN field.
    key(VK_DOWN);
    key(VK_RETURN);
    ASSERT_EQ(explicitScreen.state(), S::STATE_CHOOSE_PIN);
    ASSERT_NE(explicitScreen.dialog(), nullptr);
    EXPECT_EQ(explicitScreen.dialog()->templateId(), S::kChoosePinPortrait);
    EXPECT_EQ(explicitScreen.dialog()->focusedItem(), S::kPinId);
    EXPECT_EQ(leftKey(), IMG_KEY_CANCEL);
    EXPECT_EQ(rightKey(), IMG_KEY_OK);

    struct Case
    {
        const char* pin;
        const char* name;
        const char* domain;
        int state;
        int message;
    };
    // The empty PIN is caught first and the address next: a blank name, a three-character domain
    // such as a.b, or an empty domain all fail the email check.
    const Case refused[] = {
        {"", "juno", "example.com", S::STATE_NEW_PIN_EMPTY, MSG_PIN_INVALID},
        {"1234", "", "example.com", S::STATE_BAD_EMAIL, MSG_EMAIL_INVALID},
        {"1234", "juno", "a.b", S::STATE_BAD_EMAIL, MSG_EMAIL_INVALID},
        {"1234", "juno", "", S::STATE_BAD_EMAIL, MSG_EMAIL_INVALID},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.pin) + "/" + c.name + "@" + c.domain);
        fill(c.pin, c.name, c.domain);
        key(VK_RETURN);
        EXPECT_EQ(explicitScreen.state(), c.state);
        EXPECT_EQ(explicitScreen.message(), text(c.message));
        EXPECT_EQ(explicitScreen.dialog(), nullptr);
        EXPECT_EQ(runningWorkerThreads(), 0) << "refused without a request";
        // Return on the refusal page brings the form back.
        key(VK_RETURN);
        ASSERT_EQ(explicitScreen.state(), S::STATE_CHOOSE_PIN);
        // The PIN is asked for again; the address stays for correcting.
        EXPECT_EQ(explicitScreen.dialog()->itemText(S::kPinId), "");
        EXPECT_EQ(explicitScreen.dialog()->itemText(S::kNameId), c.name);
        EXPECT_EQ(explicitScreen.dialog()->itemText(S::kDomainId), c.domain);
    }

    // A four-character domain will do.
    fill("1234", "juno", "a.bc");
    // F2, the OK key, submits: the PIN and the address, joined as name@domain, are on the phone
    // before the request runs.
    key(VK_F2);
    EXPECT_EQ(explicitScreen.state(), S::STATE_BUSY);
    EXPECT_EQ(phone.m_strExplicitPIN, "1234");
    EXPECT_EQ(phone.m_strPINRescueEmail, "juno@a.bc");
    phone.m_bExplicitPINProtected = true;
    post(UM_SET_PIN_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(explicitScreen.state(), S::STATE_PIN_SET);
    EXPECT_EQ(explicitScreen.message(), text(MSG_PIN_SET));
    // With the PIN set, the protection row is gone and only the filter row is left.
    key(VK_RETURN);
    EXPECT_EQ(explicitScreen.rows(), std::vector<std::string>{"Enable Explicit Content"});

    // Cancel leaves the form without a request.
    openKnown(true, false);
    key(VK_DOWN);
    key(VK_RETURN);
    ASSERT_EQ(explicitScreen.state(), S::STATE_CHOOSE_PIN);
    key(VK_F1);
    EXPECT_EQ(explicitScreen.state(), S::STATE_MAIN);
    EXPECT_EQ(explicitScreen.dialog(), nullptr);
}

TEST_F(ExplicitContentScreenTest, AWrongPinOffersToMailItAndTheRightOneTurnsTheFilterOff)
{
    VelmaraPhone& phone = m_pClient->phone();
    S& explicitScreen = openKnown(true, true);
    // With the filter and the PIN both on, Return on the filter row asks for the PIN before
    // anything is sent.
    key(VK_RETURN);
    ASSERT_EQ(explicitScreen.state(), S::STATE_ENTER_PIN);
    EXPECT_EQ(explicitScreen.dialog()->templateId(), S::kEnterPinPortrait);

    // An empty PIN is refused here, and OK asks again.
    key(VK_RETURN);
    EXPECT_EQ(explicitScreen.state(), S::STATE_PIN_EMPTY);
    EXPECT_EQ(explicitScreen.message(), text(MSG_PIN_INVALID));
    key(VK_RETURN);
    ASSERT_EQ(explicitScreen.state(), S::STATE_ENTER_PIN);

    fill("9999");
    key(VK_RETURN);
    EXPECT_EQ(explicitScreen.state(), S::STATE_BUSY);
    EXPECT_EQ(phone.m_strExplicitPIN, "9999");
    // ERROR_PIN_INCORRECT brings the wrong-PIN page, whose OK key (F2) asks for the PIN to be
    // mailed.
    post(UM_SET_FILTER_DONE, ERROR_PIN_INCORRECT);
    EXPECT_EQ(explicitScreen.state(), S::STATE_WRONG_PIN);
    EXPECT_EQ(explicitScreen.message(), text(MSG_PIN_INCORRECT));
    EXPECT_EQ(leftKey(), IMG_KEY_CANCEL);
    EXPECT_EQ(rightKey(), IMG_KEY_OK);
    key(VK_F2);
    EXPECT_EQ(explicitScreen.state(), S::STATE_BUSY);
    phone.m_strPINRescueEmail = "juno@example.com";
    post(UM_EMAIL_PIN_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(explicitScreen.state(), S::STATE_PIN_SENT);
    // The sent page names the address held in m_strPINRescueEmail.
    EXPECT_EQ(explicitScreen.message(),
              "Your PIN has been sent to juno@example.com. Please check your email.");
    key(VK_RETURN);
    ASSERT_EQ(explicitScreen.state(), S::STATE_MAIN);

    // Cancel on the wrong-PIN page goes back without mailing.
    key(VK_RETURN);
    fill("9999");
    key(VK_RETURN);
    // ERROR_PIN_NOT_ACCEPTED leads to the same wrong-PIN page as ERROR_PIN_INCORRECT.
    post(UM_SET_FILTER_DONE, ERROR_PIN_NOT_ACCEPTED);
    ASSERT_EQ(explicitScreen.state(), S::STATE_WRONG_PIN);
    key(VK_F1);
    EXPECT_EQ(explicitScreen.state(), S::STATE_MAIN);

    // The right PIN: the filter goes off and takes the PIN protection with it.
    key(VK_RETURN);
    fill("1234");
    key(VK_RETURN);
    phone.m_bExplicitFilterEnabled = false;
    post(UM_SET_FILTER_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(explicitScreen.state(), S::STATE_FILTER_UPDATED);
    EXPECT_FALSE(phone.m_bExplicitPINProtected);
    key(VK_RETURN);
    EXPECT_EQ(explicitScreen.rows(), std::vector<std::string>{"Disable Explicit Content"});
    EXPECT_EQ(explicitScreen.accountText().find("PIN"), std::string::npos);
}

TEST_F(ExplicitContentScreenTest, EveryFailureShowsItsPage)
{
    struct Case
    {
        std::uint32_t completion;
        ResultCode code;
        int state;
        int message;
    };
    // Both PIN codes share the wrong-PIN page, the network error has a page of its own, and
    // maintenance mode and not signed in both fall to the update-failed page.
    const Case cases[] = {
        {UM_SET_FILTER_DONE, ERROR_PIN_INCORRECT, S::STATE_WRONG_PIN, MSG_PIN_INCORRECT},
        {UM_SET_FILTER_DONE, ERROR_PIN_NOT_ACCEPTED, S::STATE_WRONG_PIN, MSG_PIN_INCORRECT},
        {UM_SET_FILTER_DONE, VELMARA_ERROR_NETWORK, S::STATE_NETWORK, MSG_NETWORK_ERROR},
        {UM_SET_FILTER_DONE, ERROR_MAINTENANCE_MODE, S::STATE_UPDATE_FAILED, MSG_SETTINGS_FAILED},
        {UM_SET_FILTER_DONE, VELMARA_ERROR_NOT_SIGNED_IN, S::STATE_UPDATE_FAILED, MSG_SETTINGS_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        S& explicitScreen = openKnown(false, false);
        key(VK_RETURN);
        ASSERT_EQ(explicitScreen.state(), S::STATE_BUSY);
        post(c.completion, c.code);
        EXPECT_EQ(explicitScreen.state(), c.state);
        EXPECT_EQ(explicitScreen.message(), text(c.message));
        // settle runs on each round so that round's worker reply is gone before the next opening.
        settle();
    }
    // The network page only exits.
    EXPECT_EQ(S::stateForError(VELMARA_ERROR_NETWORK), S::STATE_NETWORK);
    S& explicitScreen = openKnown(false, false);
    key(VK_RETURN);
    post(UM_SET_FILTER_DONE, VELMARA_ERROR_NETWORK);
    // On the network page the right key shows Exit, and Return stops the client instead of going
    // back.
    EXPECT_EQ(rightKey(), IMG_KEY_EXIT);
    EXPECT_EQ(explicitScreen.state(), S::STATE_NETWORK);
    key(VK_RETURN);
    EXPECT_FALSE(m_pClient->running());
}

TEST_F(ExplicitContentScreenTest, APlaylistFailureShowsTheNetworkPage)
{
    S& explicitScreen = openKnown(false, false);
    // The replies carry the current queue generation in lParam.
    const auto generation = static_cast<std::intptr_t>(m_pClient->phone().queueGeneration());
    // A successful playlist reply leaves the screen on its main page.
    post(UM_TRACKS_DONE, VELMARA_SUCCESS, generation);
    EXPECT_EQ(explicitScreen.state(), S::STATE_MAIN);
    // A code the session does not retry reaches the screen.
    post(UM_TRACKS_DONE, ERROR_MAINTENANCE_MODE, generation);
    EXPECT_EQ(explicitScreen.state(), S::STATE_NETWORK);
}

TEST_F(ExplicitContentScreenTest, TurningTheWindowKeepsTheFormTypedAndItsFocus)
{
    S& explicitScreen = openKnown(true, false);
    key(VK_DOWN);
    key(VK_RETURN);
    fill("12", "juno", "exam");
    // Focus is moved off the default PIN field so the check after rotating shows focus kept, not
    // reset.
    explicitScreen.dialog()->focus(S::kDomainId);
    m_pClient->window().rotate();
    // drain runs before the checks so that any messages the rotation queued reach the screen
    // first.
    drain();
    ASSERT_NE(explicitScreen.dialog(), nullptr);
    EXPECT_EQ(explicitScreen.dialog()->templateId(), S::kChoosePinLandscape);
    EXPECT_EQ(explicitScreen.dialog()->itemText(S::kPinId), "12");
    EXPECT_EQ(explicitScreen.dialog()->itemText(S::kNameId), "juno");
    EXPECT_EQ(explicitScreen.dialog()->itemText(S::kDomainId), "exam");
    EXPECT_EQ(explicitScreen.dialog()->focusedItem(), S::kDomainId);

    // The PIN entry turns the same way.
    key(VK_F1);
    openKnown(true, true);
    key(VK_RETURN);
    fill("77");
    m_pClient->window().rotate();
    drain();
    EXPECT_EQ(explicitScreen.dialog()->templateId(), S::kEnterPinPortrait);
    EXPECT_EQ(explicitScreen.dialog()->itemText(S::kPinId), "77");
}

} // namespace
