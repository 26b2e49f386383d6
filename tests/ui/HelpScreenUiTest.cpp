#include "tests/ui/LoginUi.h"

namespace {

using namespace window_ui;

class HelpScreenUi : public LoginUi
{
protected:
    // Signs in and opens "About" from the station list's menu; returns the window id.
    std::string openAbout(const std::string& extra = "")
    {
        const std::string window = startSignedIn(extra);
        m_strLog = m_strSignInLog;
        m_logOffset = 0;
        m_pid = m_clients.empty() ? -1 : m_clients.back();
        if (window.empty() || !waitForLog("LoginScreen: signed in with"))
            return {};
        key(window, "F2");
        // Delete, Rename, then (after the separator) Explicit Content Filter and About.
        key(window, "4");
        return waitForLog("HelpScreen: state ABOUT") ? window : std::string();
    }
};

TEST_F(HelpScreenUi, SigningOffUnlinksTheHandsetAndAsksTheWelcomeQuestionWithTheFormEmptied)
{
    const std::string window = openAbout();
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(handsetLinked());
    const Shot about = shootDrawn(window, "about-480x640", 480, 640);
    ASSERT_EQ(about.height(), 640);
    // "Sign off" is an orange row under the version and user lines.
    bool orange = false;
    for (int y = 20; y < 120 && !orange; ++y)
        orange = about.at(240, y) == 0xFF9900;
    EXPECT_TRUE(orange);

    key(window, "Return");
    ASSERT_TRUE(waitForLog("HelpScreen: state BUSY"));
    ASSERT_TRUE(waitForLog("LoginScreen: page WELCOME\n"));
    EXPECT_FALSE(handsetLinked());
    shootDrawn(window, "about-signed-off-480x640", 480, 640);

    // The form is empty again: signing in without typing stops at the missing fields.
    key(window, "F2");
    ASSERT_TRUE(waitForPage("SIGN_IN"));
    key(window, "Return");
    ASSERT_TRUE(waitForLog("LoginScreen: page MISSING_FIELDS\n"));
    EXPECT_EQ(stopClient(), 0);
}

TEST_F(HelpScreenUi, BackReturnsToTheStationListAndAFailedSignOffKeepsTheListenerIn)
{
    std::string window = openAbout("--window-size 240x320");
    ASSERT_FALSE(window.empty());
    shootDrawn(window, "about-240x320", 240, 320);
    key(window, "ctrl+r");
    shootDrawn(window, "about-320x240", 320, 240);
    key(window, "ctrl+r");
    key(window, "Escape");
    // The station list's menu opens again, so the about view is no longer current.
    key(window, "F2");
    key(window, "4");
    ASSERT_TRUE(waitForLog("HelpScreen: state ABOUT"));

    adminPost("/admin/maintenance", R"({"on": true})");
    key(window, "Return");
    ASSERT_TRUE(waitForLog("HelpScreen: state MAINTENANCE"));
    shootDrawn(window, "about-maintenance-240x320", 240, 320);
    key(window, "Return");
    ASSERT_TRUE(waitForLog("HelpScreen: state ABOUT"));
    adminPost("/admin/maintenance", R"({"on": false})");
    EXPECT_TRUE(handsetLinked());

    adminPost("/admin/fault", R"({"method": "device.disassociateDevice", "code": 1099})");
    key(window, "Return");
    ASSERT_TRUE(waitForLog("HelpScreen: state UNEXPECTED"));
    EXPECT_TRUE(handsetLinked());
    key(window, "Return");
    EXPECT_EQ(waitForExit(m_pid), 0);
}

TEST_F(HelpScreenUi, TappingSignOffSignsOffAndThePadShowsNoArrowsThatDoNothing)
{
    const std::string window = openAbout("--window-size 320x240");
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(handsetLinked());
    const Shot about = shootDrawn(window, "about-tap-320x240", 320, 240);
    ASSERT_EQ(about.height(), 240);
    // The view does not scroll: the pad's upper and lower zones are blank, only its OK shows.
    int padPixels = 0;
    for (int y = 240 - 47; y < 240 - 36; ++y)
        for (int x = 160 - 8; x < 160 + 8; ++x)
            padPixels += (about.at(x, y) & 0xC0C0C0u) == 0xC0C0C0u;
    EXPECT_EQ(padPixels, 0) << "an up arrow";
    // "Sign off" is an orange row; a tap on it signs off as Enter does.
    int row = -1;
    for (int y = 20; y < 200 && row < 0; ++y)
        row = about.at(160, y) == 0xFF9900 ? y : -1;
    ASSERT_GE(row, 0);
    click(window, 160, row + 4);
    ASSERT_TRUE(waitForLog("HelpScreen: state BUSY"));
    ASSERT_TRUE(waitForLog("LoginScreen: page WELCOME\n"));
    EXPECT_FALSE(handsetLinked());
    EXPECT_EQ(stopClient(), 0);
}

} // namespace
