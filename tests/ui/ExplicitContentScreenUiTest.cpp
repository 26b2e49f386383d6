#include "tests/ui/ListenerUi.h"

namespace {

using namespace window_ui;

constexpr std::uint32_t kOrange = 0xFF9900;
constexpr int kMain = 0;
constexpr int kEnterPin = 4;
constexpr int kChoosePin = 5;
constexpr int kUpdated = 6;
constexpr int kPinSet = 7;
constexpr int kPinSent = 8;
constexpr int kWrongPin = 10;
constexpr int kBusy = 11;
constexpr int kBadEmail = 3;

class ExplicitContentScreenUi : public ListenerUi
{
protected:
    // Signs a new listener in and opens the explicit-content screen from the station list's menu.
    std::string openFilterScreen(const std::string& extra = "")
    {
        const std::string window = startAsNewListener(extra);
        if (!window.empty())
            openFromMenu(window);
        return window;
    }
    void openFromMenu(const std::string& window)
    {
        key(window, "F2");
        waitForState("StationScreen", 1);
        // With the create row selected the menu starts with "Explicit Content Filter".
        key(window, "1");
    }
    bool waitFor(int state) { return waitForState("ExplicitContentScreen", state); }

    // The top of the highlighted menu row, which sits under the account text: one line lower for
    // each line the text has.
    static int highlightTop(const Shot& shot)
    {
        for (int y = 0; y < shot.height(); ++y) {
            if (shot.at(20, y) == kOrange)
                return y;
        }
        return -1;
    }

    std::size_t count(const std::string& method) { return requestsFor(method).size(); }
    std::vector<std::string> mailedTo()
    {
        std::vector<std::string> to;
        for (const Json::Value& mail : adminGet("/admin/outbox"))
            to.push_back(mail["to"].asString());
        return to;
    }
};

TEST_F(ExplicitContentScreenUi, TheFilterGoesOnGetsAPinMailsAForgottenOneAndGoesOffWithTheRightOne)
{
    const std::size_t filterReads = count("user.getExplicitContentFilter");
    const std::size_t pinReads = count("user.isExplicitContentFilterPINProtected");
    const std::string window = openFilterScreen();
    ASSERT_FALSE(window.empty());

    // The first opening reads the filter, then the PIN state.
    ASSERT_TRUE(waitFor(kBusy));
    ASSERT_TRUE(waitFor(kMain));
    EXPECT_EQ(count("user.getExplicitContentFilter"), filterReads + 1);
    EXPECT_EQ(count("user.isExplicitContentFilterPINProtected"), pinReads + 1);
    const int allowedTop = highlightTop(look(window, "explicit-allowed-480x640", 480, 640));
    ASSERT_GT(allowedTop, 0);
    key(window, "ctrl+r");
    EXPECT_GT(highlightTop(look(window, "explicit-allowed-640x480", 640, 480)), 0);
    key(window, "ctrl+r");

    // "Disable Explicit Content" turns the filter on without a PIN.
    key(window, "Return");
    ASSERT_TRUE(waitFor(kBusy));
    ASSERT_TRUE(waitFor(kUpdated));
    EXPECT_TRUE(account()["filterEnabled"].asBool());
    look(window, "explicit-updated-480x640", 480, 640);
    key(window, "F2");
    ASSERT_TRUE(waitFor(kMain));
    const Shot filtered = look(window, "explicit-filtered-480x640", 480, 640);
    EXPECT_GT(highlightTop(filtered), allowedTop) << "a line more: the PIN is not set";

    // "Enable PIN Protection" with a rescue address.
    const std::size_t at = m_strUsername.find('@');
    key(window, "Down");
    key(window, "Return");
    ASSERT_TRUE(waitFor(kChoosePin));
    look(window, "explicit-choose-pin-480x640", 480, 640);
    key(window, "ctrl+r");
    look(window, "explicit-choose-pin-640x480", 640, 480);
    key(window, "ctrl+r");
    type(window, "4321");
    key(window, "Tab");
    type(window, m_strUsername.substr(0, at));
    key(window, "Tab");
    type(window, m_strUsername.substr(at + 1));
    key(window, "Return");
    ASSERT_TRUE(waitFor(kBusy));
    ASSERT_TRUE(waitFor(kPinSet));
    EXPECT_TRUE(account()["pinProtected"].asBool());
    key(window, "F2");
    ASSERT_TRUE(waitFor(kMain));
    EXPECT_EQ(highlightTop(look(window, "explicit-protected-480x640", 480, 640)), highlightTop(filtered));

    // A wrong PIN offers to mail it; OK does, to the rescue address.
    key(window, "Return");
    ASSERT_TRUE(waitFor(kEnterPin));
    look(window, "explicit-enter-pin-480x640", 480, 640);
    key(window, "ctrl+r");
    look(window, "explicit-enter-pin-640x480", 640, 480);
    key(window, "ctrl+r");
    type(window, "1111");
    key(window, "Return");
    ASSERT_TRUE(waitFor(kBusy));
    ASSERT_TRUE(waitFor(kWrongPin));
    EXPECT_TRUE(account()["filterEnabled"].asBool());
    look(window, "explicit-wrong-pin-480x640", 480, 640);
    const std::size_t mails = mailedTo().size();
    key(window, "F2");
    ASSERT_TRUE(waitFor(kBusy));
    ASSERT_TRUE(waitFor(kPinSent));
    const std::vector<std::string> to = mailedTo();
    ASSERT_EQ(to.size(), mails + 1);
    EXPECT_EQ(to.back(), m_strUsername);
    look(window, "explicit-pin-sent-480x640", 480, 640);
    key(window, "F2");
    ASSERT_TRUE(waitFor(kMain));

    // The right PIN turns the filter off, and the account text loses its PIN line.
    key(window, "Return");
    ASSERT_TRUE(waitFor(kEnterPin));
    type(window, "4321");
    key(window, "Return");
    ASSERT_TRUE(waitFor(kBusy));
    ASSERT_TRUE(waitFor(kUpdated));
    EXPECT_FALSE(account()["filterEnabled"].asBool());
    key(window, "F2");
    ASSERT_TRUE(waitFor(kMain));
    EXPECT_EQ(highlightTop(look(window, "explicit-allowed-again-480x640", 480, 640)), allowedTop);
    // The protection went with it: on again, the filter offers a new PIN rather than asking for one.
    key(window, "Return");
    ASSERT_TRUE(waitFor(kUpdated));
    key(window, "F2");
    ASSERT_TRUE(waitFor(kMain));
    key(window, "Down");
    key(window, "Return");
    EXPECT_TRUE(waitFor(kChoosePin));
    key(window, "F1");
    ASSERT_TRUE(waitFor(kMain));

    // Opened again, the screen shows what it knows without asking.
    key(window, "F1");
    ASSERT_TRUE(waitForState("StationScreen", 0));
    const std::size_t offset = m_logOffset;
    openFromMenu(window);
    ASSERT_TRUE(waitFor(kMain));
    EXPECT_EQ(logText().substr(offset, m_logOffset - offset).find("ExplicitContentScreen: state 11"),
              std::string::npos);
    EXPECT_EQ(count("user.getExplicitContentFilter"), filterReads + 1);
}

TEST_F(ExplicitContentScreenUi, TheSmallScreenShowsTheViewAndBothPinFormsInBothOrientations)
{
    const std::string window = openFilterScreen("--window-size 240x320");
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(waitFor(kMain));
    look(window, "explicit-allowed-240x320", 240, 320);
    key(window, "ctrl+r");
    look(window, "explicit-allowed-320x240", 320, 240);

    key(window, "Return");
    ASSERT_TRUE(waitFor(kUpdated));
    look(window, "explicit-updated-320x240", 320, 240);
    key(window, "F2");
    ASSERT_TRUE(waitFor(kMain));
    look(window, "explicit-filtered-320x240", 320, 240);

    // A three-letter domain is refused here, without asking the service.
    const std::size_t pinsSet = count("user.setExplicitPIN");
    key(window, "Down");
    key(window, "Return");
    ASSERT_TRUE(waitFor(kChoosePin));
    look(window, "explicit-choose-pin-320x240", 320, 240);
    type(window, "2468");
    key(window, "Tab");
    type(window, "me");
    key(window, "Tab");
    type(window, "a.b");
    key(window, "ctrl+r");
    look(window, "explicit-choose-pin-240x320", 240, 320);
    key(window, "Return");
    ASSERT_TRUE(waitFor(kBadEmail));
    look(window, "explicit-bad-email-240x320", 240, 320);
    EXPECT_EQ(count("user.setExplicitPIN"), pinsSet);
    key(window, "Return");
    ASSERT_TRUE(waitFor(kChoosePin));
    key(window, "F1");
    ASSERT_TRUE(waitFor(kMain));

    // With a PIN set, the PIN entry in both orientations.
    key(window, "Down");
    key(window, "Return");
    ASSERT_TRUE(waitFor(kChoosePin));
    type(window, "2468");
    key(window, "Tab");
    type(window, "me");
    key(window, "Tab");
    type(window, "example.org");
    key(window, "Return");
    ASSERT_TRUE(waitFor(kPinSet));
    key(window, "Return");
    ASSERT_TRUE(waitFor(kMain));
    key(window, "Return");
    ASSERT_TRUE(waitFor(kEnterPin));
    look(window, "explicit-enter-pin-240x320", 240, 320);
    key(window, "ctrl+r");
    look(window, "explicit-enter-pin-320x240", 320, 240);
    key(window, "F1");
    ASSERT_TRUE(waitFor(kMain));
    look(window, "explicit-protected-320x240", 320, 240);
}

} // namespace
