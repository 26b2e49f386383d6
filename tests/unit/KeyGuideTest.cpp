/*
 * Keeps the key guide, the README and the overlay in step. The README's key section must equal
 * KeyGuide::markdown(), and every screen's list must end with the keys that work everywhere. On
 * four window sizes, KeysOverlay must fit each text to its column, show only whole lines, and
 * scroll exactly far enough to reach the last entry. The arrow test counts orange pixels where the
 * up and down arrows are drawn, before and after scrolling to the end.
 */
#include "ui/KeyGuide.h"
#include "ui/KeysOverlay.h"
#include "ui/ScreenIndex.h"

#include "base/BuildPaths.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

TEST(KeyGuide, TheReadmesKeyListIsTheTable)
{
    // The README is read from one level above the resource directory. If it cannot be opened,
    // readme stays empty and the ASSERT_NEs below fail before anything is compared.
    std::ifstream file(buildResourceDir() + "/../README.md");
    std::stringstream text;
    text << file.rdbuf();
    const std::string readme = text.str();
    const std::string open = "<!-- keys: made from ui/KeyGuide.cpp; a unit test keeps the two the same -->\n";
    const std::size_t begin = readme.find(open);
    const std::size_t end = readme.find("<!-- /keys -->");
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // Takes the text from the end of the opening marker line to the start of the closing marker.
    // For example, a marker at 100 that is 90 characters long and a closing marker at 400 give
    // substr(190, 210).
    EXPECT_EQ(readme.substr(begin + open.size(), end - begin - open.size()), KeyGuide::markdown());
}

TEST(KeyGuide, EveryScreenListsItsOwnKeysThenTheOnesThatWorkEverywhere)
{
    for (int screen = 0; screen < SCREEN_COUNT; ++screen) {
        const std::vector<KeyGuide::Entry> entries = KeyGuide::forScreen(screen);
        // Each list has at least five entries and ends with "F10 / ?"; the player screen's list
        // starts with its own Enter key.
        ASSERT_GE(entries.size(), 5u) << screen;
        EXPECT_EQ(entries.back().keys, "F10 / ?") << screen;
    }
    const std::vector<KeyGuide::Entry> player = KeyGuide::forScreen(SCREEN_PLAYER);
    EXPECT_EQ(player.front().keys, "Enter");
}

struct Size
{
    int width, height;
};
// Portrait and landscape at two resolutions; only the two 480-wide or wider sizes lay keys and
// descriptions side by side.
constexpr Size kSizes[] = {{480, 640}, {640, 480}, {240, 320}, {320, 240}};

std::string nameOf(Size size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

TEST(KeysOverlay, EveryKeyAndDescriptionWrapsInsideItsColumnAndScrollsIntoView)
{
    for (const Size size : kSizes) {
        for (int screen = 0; screen < SCREEN_COUNT; ++screen) {
            SCOPED_TRACE(nameOf(size) + " screen " + std::to_string(screen));
            const platform::Rect client{0, 0, size.width, size.height};
            platform::Canvas canvas(size.width, size.height);
            KeysOverlay overlay;
            overlay.show(KeyGuide::forScreen(screen));
            const KeysOverlay::Layout layout = overlay.layout(canvas, client, platform::Font{});
            ASSERT_EQ(layout.entries.size(), overlay.entries().size());
            EXPECT_EQ(layout.sideBySide, size.width >= 480);
            EXPECT_EQ(layout.body.height() % layout.lineHeight, 0) << "only whole lines show";
            EXPECT_LE(layout.body.bottom, layout.panel.bottom);
            for (std::size_t i = 0; i < layout.entries.size(); ++i) {
                const KeysOverlay::Placed& placed = layout.entries[i];
                const KeyGuide::Entry& entry = overlay.entries()[i];
                // Wrapped to its column, no line of the text is wider than the column.
                for (const auto& [text, column] :
                     {std::pair{entry.keys, placed.keys}, {entry.action, placed.action}}) {
                    platform::Rect measured = column;
                    // The text is measured into a copy of the column with word breaking, so column
                    // keeps its laid-out bounds for the checks that follow.
                    canvas.drawText(text, measured, platform::text::kWordBreak | platform::text::kCalcRect,
                                    {}, platform::Font{});
                    EXPECT_LE(measured.right, column.right) << text;
                    EXPECT_GE(column.left, 0);
                    EXPECT_LE(column.right, layout.body.width());
                }
                // Scrolled as far as it goes, the list shows its last entry whole.
                const int shownBottom = layout.body.height() + layout.maxScroll() * layout.lineHeight;
                EXPECT_LE(placed.bottom, shownBottom) << entry.keys;
            }
            // maxScroll must be the fewest lines that bring the list's end into view. With
            // listHeight 250, body 200 and 20-pixel lines, 3 lines reach 260 ≥ 250 while 2 reach
            // only 240 < 250.
            EXPECT_GE(layout.maxScroll() * layout.lineHeight + layout.body.height(), layout.listHeight);
            if (layout.maxScroll() > 0) {
                EXPECT_LT((layout.maxScroll() - 1) * layout.lineHeight + layout.body.height(),
                          layout.listHeight)
                    << "no scrolling past the end";
            }
        }
    }
}

// How many pixels of the orange of the keys lie in that rectangle of the canvas.
int orangeIn(const platform::Canvas& canvas, platform::Rect rect)
{
    // Only the exact colour is counted, not the smoothed edges in between, so the tests ask for
    // more than a few pixels rather than an exact count.
    int count = 0;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            count += canvas.pixel(x, y) == 0xFF9900u;
    return count;
}

TEST(KeysOverlay, ArrowsShowWhichWayThereIsMoreAndTheScrollStopsAtBothEnds)
{
    for (const Size size : kSizes) {
        SCOPED_TRACE(nameOf(size));
        const platform::Rect client{0, 0, size.width, size.height};
        platform::Canvas canvas(size.width, size.height);
        KeysOverlay overlay;
        overlay.show(KeyGuide::forScreen(SCREEN_PLAYER));
        overlay.draw(canvas, client, platform::Font{});
        const KeysOverlay::Layout layout = overlay.layout(canvas, client, platform::Font{});
        // The arrows' column, inside the frame, above the body's first line and below its last.
        const platform::Rect upArrow{layout.body.right, layout.panel.top + 1, layout.panel.right - 1,
                                     layout.panel.top + 10};
        const platform::Rect downArrow{layout.body.right, layout.panel.bottom - 10, layout.panel.right - 1,
                                       layout.panel.bottom - 1};
        // Unscrolled, there is nothing above, so no size shows an up arrow.
        EXPECT_EQ(orangeIn(canvas, upArrow), 0);
        if (size.width < 480) {
            // Too long for the narrow panel: the list says there is more below, and goes down to it.
            ASSERT_GT(overlay.maxScroll(), 0);
            EXPECT_GT(orangeIn(canvas, downArrow), 5);
            EXPECT_FALSE(overlay.scroll(-1)) << "already at the top";
            int steps = 0;
            // scroll returns false once it cannot move, so the number of true results is the lines
            // it took to reach the end.
            while (overlay.scroll(1))
                ++steps;
            EXPECT_EQ(steps, overlay.maxScroll());
            // Repainting the screen colour first means any orange counted next comes only from
            // this draw.
            canvas.fillRect(client, {51, 102, 153});
            overlay.draw(canvas, client, platform::Font{});
            EXPECT_GT(orangeIn(canvas, upArrow), 5);
            EXPECT_EQ(orangeIn(canvas, downArrow), 0);
        } else {
            EXPECT_EQ(overlay.maxScroll(), 0) << "the wide panel holds it all";
            EXPECT_EQ(orangeIn(canvas, downArrow), 0);
            EXPECT_FALSE(overlay.scroll(1));
        }
    }
}

} // namespace
