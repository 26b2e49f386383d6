/*
 * Unit tests for the base screen's text and bar helpers and for the nav pad, soft-key bar and
 * popup menu, each run against a headless client whose canvas can be read pixel by pixel.
 * OpenScreen exposes the screen's wrapped lines and paging fields so that scrolling can be set up
 * directly, without wrapping any text first. The fixture builds a client for a given window size
 * and then a screen over that client. The tests call wrapping, scrolling, drawing and hit testing,
 * then compare the returned values, the chosen zones, the posted commands or the colours of single
 * pixels.
 */
#include "base/KeyCodes.h"
#include "base/Messages.h"
#include "session/WorkerThread.h"
#include "tests/support/HeadlessClient.h"
#include "ui/ImageIds.h"
#include "ui/NavPad.h"
#include "ui/PopupMenu.h"
#include "ui/SoftKeyBar.h"

#include <gtest/gtest.h>

namespace {

// A screen whose wrapped lines and page can be set and read.
class OpenScreen : public Screen
{
public:
    using Screen::m_iFirstLine;
    using Screen::m_iLinesPerPage;
    using Screen::m_lines;
    using Screen::Screen;
};

class ScreenTest : public ::testing::Test
{
protected:
    // Replaces any earlier client and screen with new ones for a window of this size. The old
    // client is released before its settings and queue are reused. ASSERT_TRUE here ends only open
    // itself, so a caller keeps running after a failed initInstance.
    void open(int width, int height)
    {
        m_pClient.reset();
        m_settings = HeadlessClient::settingsFor(m_folder, width, height);
        m_pClient = std::make_unique<HeadlessClient>(m_settings, m_queue);
        ASSERT_TRUE(m_pClient->initInstance());
        m_pScreen = std::make_unique<OpenScreen>(*m_pClient);
    }
    // Every test starts with a 240 by 320 window. A test that needs another size calls open again.
    void SetUp() override { open(240, 320); }
    // The screen was built on a reference to the client, so it is released before the client. The
    // test then waits up to ten seconds for any worker thread still running.
    void TearDown() override
    {
        m_pScreen.reset();
        m_pClient.reset();
        waitForWorkerThreads(std::chrono::seconds(10));
    }

    // Only the width of the rectangle changes between calls. The result is the screen's own line
    // list after wrapping.
    std::vector<std::string> wrap(const std::string& text, int width)
    {
        m_pScreen->wrapText(text, {0, 0, width, 100});
        return m_pScreen->lines();
    }
    // Measures with the screen's font on the client's canvas, so the widths the tests build are in
    // the same units the screen draws with.
    int widthOf(const std::string& text) { return m_pClient->canvas().textWidth(text, m_pScreen->font()); }

    TempFolder m_folder;
    Settings m_settings;
    platform::MessageQueue m_queue;
    std::unique_ptr<HeadlessClient> m_pClient;
    std::unique_ptr<OpenScreen> m_pScreen;
};

using Lines = std::vector<std::string>;

TEST_F(ScreenTest, WrappingBreaksAfterSpacesAtLineFeedsAndInsideWordsTooLong)
{
    // Empty text gives no lines at all, not a single empty line.
    EXPECT_EQ(wrap("", 100), Lines{});
    // A text that just fits is one line, and so is one whose last character runs over: the last
    // line is never backed up. Narrower, the last word moves down and the space stays behind.
    EXPECT_EQ(wrap("hello world", widthOf("hello world")), Lines{"hello world"});
    EXPECT_EQ(wrap("hello world", widthOf("hello world") - 1), Lines{"hello world"});
    EXPECT_EQ(wrap("hello world", widthOf("hello wor")), (Lines{"hello ", "world"}));
    // One long word is cut after the last character that fits.
    EXPECT_EQ(wrap("abcdefghij", widthOf("abcde") + 1), (Lines{"abcde", "fghij"}));
    // A line feed ends a line and is not kept in it. Two line feeds in a row leave an empty line
    // between the two texts.
    EXPECT_EQ(wrap("one\ntwo", 200), (Lines{"one", "two"}));
    EXPECT_EQ(wrap("a\n\nb", 200), (Lines{"a", "", "b"}));
    // A line narrower than any character still takes one a line.
    EXPECT_EQ(wrap("abc", 1), (Lines{"a", "b", "c"}));
    // Characters, not bytes: a wide letter is never split.
    EXPECT_EQ(wrap("\u00e9\u00e9\u00e9", 1), (Lines{"\u00e9", "\u00e9", "\u00e9"}));
}

TEST_F(ScreenTest, ScrollingWrapsAroundBothWays)
{
    m_pScreen->m_lines.assign(10, "line");
    m_pScreen->m_iLinesPerPage = 4;
    m_pScreen->m_iFirstLine = 6;
    // Scrolling down from the last page wraps to the top.
    m_pScreen->scrollText(Screen::kScrollDown);
    EXPECT_EQ(m_pScreen->firstLine(), 0);
    // Scrolling up from the top wraps to the last full page, 10 - 4 = 6.
    m_pScreen->scrollText(Screen::kScrollUp);
    EXPECT_EQ(m_pScreen->firstLine(), 6);
    // Here 7 leaves the first line where it was.
    m_pScreen->scrollText(7);
    EXPECT_EQ(m_pScreen->firstLine(), 6);
}

TEST_F(ScreenTest, ScrollAndProgressBarsFillWhereTheArithmeticSays)
{
    platform::Canvas& canvas = m_pClient->canvas();
    const std::uint32_t blue = 0x336699;
    const std::uint32_t track = 0x404040;
    // The thumb sits inside a 2-pixel border. The 100-pixel inner track puts its top at 2 +
    // 100·3/10 = 32 and gives it a height of 100·4/10 = 40, so it spans y 32 to 72.
    m_pScreen->drawScrollBar({0, 0, 10, 104}, 10, 3, 4);
    EXPECT_EQ(m_pScreen->thumbRect(), (platform::Rect{2, 32, 8, 72}));
    // The corner pixel belongs to the border, which is drawn in the bar colour, not the track
    // colour.
    EXPECT_EQ(canvas.pixel(0, 0), blue);
    EXPECT_EQ(canvas.pixel(5, 10), track);
    EXPECT_EQ(canvas.pixel(5, 50), blue);
    EXPECT_EQ(canvas.pixel(5, 80), track);

    // Each pair is a percent and the x where the fill ends. The inner 100 pixels run from x 2 to
    // 102, so 50 ends at 52, 150 is held at 100 and ends at 102, and -5 is held at 0 and ends at
    // 2.
    for (const auto& [percent, end] : {std::pair{50, 52}, std::pair{150, 102}, std::pair{-5, 2}}) {
        m_pScreen->drawProgressBar({0, 200, 104, 210}, percent);
        // At 0 percent no pixel is filled, so there is nothing blue to check.
        if (end > 2) {
            EXPECT_EQ(canvas.pixel(end - 1, 205), blue) << percent;
        }
        // At 100 percent the track is fully covered, so no track pixel is left to check.
        if (end < 102) {
            EXPECT_EQ(canvas.pixel(end, 205), track) << percent;
        }
    }
}

TEST_F(ScreenTest, MessageTextIsScrollableOnlyWhenItHasMoreLinesThanFit)
{
    const platform::Rect client = m_pClient->clientRect();
    // A single short line fits the page and gives no scrolling.
    m_pScreen->drawMessage(client, "short");
    EXPECT_FALSE(m_pScreen->isScrollable());
    const int perPage = m_pScreen->linesPerPage();
    ASSERT_GT(perPage, 2);
    // This builds exactly perPage lines of one character each. Dropping the final line feed keeps
    // the count at perPage.
    std::string exact;
    for (int i = 0; i < perPage; ++i)
        exact += "x\n";
    exact.pop_back();
    m_pScreen->drawMessage(client, exact);
    EXPECT_FALSE(m_pScreen->isScrollable());
    // One line more than the page holds makes the text scrollable.
    m_pScreen->drawMessage(client, exact + "\nmore");
    EXPECT_TRUE(m_pScreen->isScrollable());
}

TEST_F(ScreenTest, NavPadAndSoftKeysAnswerTapsInBothLayouts)
{
    // Both the small and the large layout are tried, each in a window of its own size.
    for (const auto& [width, height, large] : {std::tuple{240, 320, false}, std::tuple{480, 640, true}}) {
        open(width, height);
        NavPad& pad = m_pClient->navPad();
        pad.setImages(IMG_NAV_UP_ARROW, IMG_NAV_LEFT_ARROW, IMG_NAV_OK, IMG_NAV_RIGHT_ARROW,
                      IMG_NAV_DOWN_ARROW);
        pad.draw(m_pClient->canvas(), m_pClient->clientRect(), large);
        const int padWidth = pad.width(large);
        const int padHeight = pad.height(large);
        ASSERT_GT(padWidth, 0);
        // The pad is centred at the bottom of the window, and x and y are its top-left corner.
        const int x = width / 2 - padWidth / 2;
        const int y = height - padHeight;
        // The zone anchors of each layout.
        const int upY = large ? 13 : 9;
        const int middleY = large ? 42 : 25;
        const int leftX = large ? 28 : 16;
        const int rightX = large ? 150 : 58;
        const int centreX = large ? 90 : 37;
        EXPECT_EQ(pad.hitTest(x + centreX, y + upY), NavPad::ZONE_UP) << width;
        EXPECT_EQ(pad.hitTest(x + leftX, y + middleY), NavPad::ZONE_LEFT) << width;
        EXPECT_EQ(pad.hitTest(x + centreX, y + middleY), NavPad::ZONE_CENTRE) << width;
        EXPECT_EQ(pad.hitTest(x + rightX, y + middleY), NavPad::ZONE_RIGHT) << width;
        // The pad's top-right corner lies inside the pad but in none of its zones.
        EXPECT_EQ(pad.hitTest(x + padWidth - 1, y), NavPad::ZONE_NONE) << width;
        EXPECT_EQ(pad.hitTest(x - 1, y + middleY), NavPad::ZONE_OUTSIDE) << width;

        // A blank zone takes no taps.
        pad.setImages(-1, IMG_NAV_LEFT_ARROW, IMG_NAV_OK, IMG_NAV_RIGHT_ARROW, IMG_NAV_DOWN_ARROW);
        pad.draw(m_pClient->canvas(), m_pClient->clientRect(), large);
        EXPECT_EQ(pad.hitTest(x + centreX, y + upY), NavPad::ZONE_NONE) << width;

        const SoftKeyBar& keys = m_pClient->softKeys();
        const platform::Rect client = m_pClient->clientRect();
        // Left soft-key taps count from the window's bottom-left corner up to the pad's left edge
        // near the bottom. Right soft-key taps count at the bottom-right corner, but not 30 pixels
        // above the bottom.
        EXPECT_TRUE(keys.hitLeft(0, height - 1, client, padWidth));
        EXPECT_TRUE(keys.hitLeft(width / 2 - padWidth / 2, height - 22, client, padWidth));
        EXPECT_FALSE(keys.hitLeft(width / 2, height - 5, client, padWidth));
        EXPECT_FALSE(keys.hitRight(width / 2, height - 5, client, padWidth));
        EXPECT_TRUE(keys.hitRight(width - 1, height - 5, client, padWidth));
        EXPECT_FALSE(keys.hitRight(width - 1, height - 30, client, padWidth));
    }
}

TEST_F(ScreenTest, APopupMenuSkipsSeparatorsAndCountsOnlyTextItems)
{
    PopupMenu menu(*m_pClient);
    menu.addItem(std::nullopt, 0);
    menu.addItem("Delete", 11, false);
    menu.addItem("Rename", 12);
    menu.addItem(std::nullopt, 0);
    menu.addItem("About", 13);
    // The first highlight is index 2, the first enabled text item. It skips the separator at 0 and
    // the disabled Delete at 1.
    EXPECT_EQ(menu.highlighted(), 2);
    // Up from 2 wraps past both of those to About at 4. Down from 4 wraps back to 2.
    menu.handleKey(VK_UP);
    EXPECT_EQ(menu.highlighted(), 4);
    menu.handleKey(VK_DOWN);
    EXPECT_EQ(menu.highlighted(), 2);

    platform::Message message;
    // Empties the queue so that only messages posted by the digit keys below are counted.
    while (m_queue.peek(message)) {
    }
    // "3" is the third text item, About, past the separator; "1" is disabled and does nothing.
    menu.handleKey('1');
    menu.handleKey('3');
    std::vector<std::uintptr_t> commands;
    while (m_queue.peek(message)) {
        if (message.message == UM_WIDGET_COMMAND)
            commands.push_back(message.wParam);
    }
    EXPECT_EQ(commands, std::vector<std::uintptr_t>{13});

    menu.clear();
    // 21 items are added, but only 20 are kept.
    for (int i = 0; i < 21; ++i)
        menu.addItem("Item", i);
    EXPECT_EQ(menu.itemCount(), 20);
}

} // namespace
