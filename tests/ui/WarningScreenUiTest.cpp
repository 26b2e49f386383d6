#include "tests/support/WindowUi.h"

namespace {

using namespace window_ui;

class WarningUi : public WindowUi
{
protected:
    // The check box dialog's rectangle, found as the non-blue block above the soft-key bar.
    static void findDialog(const Shot& shot, int& left, int& right, int& bottom)
    {
        const int barTop = shot.height() - 22;
        bottom = -1;
        for (int y = barTop - 1; y > barTop - 60 && bottom < 0; --y) {
            if (shot.at(shot.width() / 2, y) != kBlue)
                bottom = y + 1;
        }
        const int row = bottom - 5;
        left = 0;
        while (left < shot.width() && shot.at(left, row) == kBlue)
            ++left;
        right = shot.width();
        while (right > 0 && shot.at(right - 1, row) == kBlue)
            --right;
    }

    void expectWarningLaidOut(const Shot& shot, int width, int height, const std::string& label)
    {
        ASSERT_EQ(shot.width(), width) << label;
        ASSERT_EQ(shot.height(), height) << label;
        EXPECT_EQ(shot.at(2, 2), kBlue) << label;
        EXPECT_EQ(shot.at(2, height - 3), kBar) << label;
        EXPECT_EQ(shot.at(width - 3, height - 3), kBar) << label;
        int left = 0;
        int right = 0;
        int bottom = 0;
        findDialog(shot, left, right, bottom);
        // The dialog's own background is the screen's blue: what shows is its check box, a couple of
        // pixels inside the dialog's lower edge.
        EXPECT_NEAR(bottom, height - 22 - 2, 2) << label << ": the dialog sits on the soft-key bar";
        EXPECT_NEAR(left, width - right, 1) << label << ": the dialog is centred";
        EXPECT_GT(right - left, 60) << label;
    }
};

TEST_F(WarningUi, TheWarningComesFirstAndItsBoxKeepsItAway)
{
    const pid_t first = start();
    const std::string window = waitForWindow();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(waitForDrawn());
    expectWarningLaidOut(shootDrawn(window, "warning-480x640", 480, 640), 480, 640, "480x640");

    // OK without the box ticked remembers nothing.
    key(window, "F2");
    // The login screen follows (the check box is gone); its window is closed as a listener would.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shoot(window, "warning-left").at(141, 605) != kBlue && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(shoot(window, "warning-left").at(141, 605), kBlue) << "the login screen replaced the warning";
    ::kill(first, SIGTERM);
    EXPECT_EQ(waitForExit(first), 0);
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("state/velmara/registry")) &&
                 TempFolder::read(m_folder.file("state/velmara/registry")).find("skipWarning") !=
                     std::string::npos);

    const pid_t second = start();
    const std::string again = waitForWindow();
    expectWarningLaidOut(shootDrawn(again, "warning-again", 480, 640), 480, 640, "again");
    key(again, "space");
    const Shot ticked = shoot(again, "warning-ticked");
    // The tick outlives the dialog being made again for a turned window.
    key(again, "ctrl+r");
    expectWarningLaidOut(shootDrawn(again, "warning-ticked-turned", 640, 480), 640, 480, "ticked, turned");
    key(again, "Return");
    EXPECT_TRUE(registryHolds("skipWarning=d:1"));
    ::kill(second, SIGTERM);
    EXPECT_EQ(waitForExit(second), 0);

    // The next start goes past the warning: no dialog above the soft-key bar.
    const pid_t third = start();
    const std::string next = waitForWindow();
    ASSERT_TRUE(waitForDrawn());
    const Shot past = shootDrawn(next, "after-warning", 480, 640);
    ASSERT_EQ(past.height(), 640);
    // Where the check box would be: the login screen's navigation pad stays clear of it.
    EXPECT_EQ(past.at(141, 605), kBlue);
    ::kill(third, SIGTERM);
    EXPECT_EQ(waitForExit(third), 0);
}

TEST_F(WarningUi, ASecondStartRaisesTheFirstAndEnds)
{
    const pid_t first = start();
    ASSERT_FALSE(waitForWindow().empty());
    const pid_t second = start();
    EXPECT_EQ(waitForExit(second), 0);
    EXPECT_EQ(windows().size(), 1u);
    EXPECT_EQ(::kill(first, 0), 0) << "the first one is still running";
}

TEST_F(WarningUi, TurningAndResizingLayTheWarningOutAgain)
{
    start("--window-size 240x320");
    const std::string window = waitForWindow();
    ASSERT_TRUE(waitForDrawn());
    expectWarningLaidOut(shootDrawn(window, "warning-240x320", 240, 320), 240, 320, "240x320");

    key(window, "ctrl+r");
    expectWarningLaidOut(shootDrawn(window, "warning-320x240", 320, 240), 320, 240, "turned");

    x("windowsize --sync " + window + " 400 500");
    ASSERT_TRUE(waitForWholeFrame(400, 500));
    expectWarningLaidOut(shootDrawn(window, "warning-400x500", 400, 500), 400, 500, "resized");
}

} // namespace
