#include "ui/KeyGuide.h"
#include "ui/KeysOverlay.h"
#include "ui/ScreenIndex.h"

#include "BuildPaths.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

TEST(KeyGuide, TheReadmesKeyListIsTheTable)
{
    std::ifstream file(VELMARA_RESOURCE_DIR "/../README.md");
    std::stringstream text;
    text << file.rdbuf();
    const std::string readme = text.str();
    const std::string open = "<!-- keys: made from ui/KeyGuide.cpp; a unit test keeps the two the same -->\n";
    const std::size_t begin = readme.find(open);
    const std::size_t end = readme.find("<!-- /keys -->");
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(readme.substr(begin + open.size(), end - begin - open.size()), KeyGuide::markdown());
}

TEST(KeyGuide, EveryScreenListsItsOwnKeysThenTheOnesThatWorkEverywhere)
{
    for (int screen = 0; screen < SCREEN_COUNT; ++screen) {
        const std::vector<KeyGuide::Entry> entries = KeyGuide::forScreen(screen);
        ASSERT_GE(entries.size(), 5u) << screen;
        EXPECT_EQ(entries.back().keys, "F10 / ?") << screen;
    }
    const std::vector<KeyGuide::Entry> player = KeyGuide::forScreen(SCREEN_PLAYER);
    EXPECT_EQ(player.front().keys, "Enter");
}

TEST(KeyGuide, TheOverlayDrawsEveryRowInsideItsPanelAtEachSize)
{
    for (const auto& [width, height] : {std::pair{480, 640}, {240, 320}, {320, 240}, {640, 480}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const platform::Rect client{0, 0, width, height};
        platform::Canvas canvas(width, height);
        canvas.fillRect(client, {51, 102, 153});
        KeysOverlay overlay;
        overlay.show(KeyGuide::forScreen(SCREEN_PLAYER));
        overlay.draw(canvas, client, platform::Font{});
        const platform::Rect panel = overlay.rect(client);
        ASSERT_FALSE(panel.empty());
        EXPECT_EQ(canvas.pixel(panel.left - 1, panel.top - 1), 0x336699u) << "outside the panel";
        // The keys are orange text in the left column: the lowest of it lies below where the last row
        // begins, so no row was left out for want of room.
        const int rowHeight = platform::Font{}.cellHeight + 4;
        const int rows = static_cast<int>(overlay.entries().size());
        int lowest = -1;
        for (int y = panel.top + 1; y < panel.bottom - 1; ++y) {
            for (int x = panel.left + 8; x < panel.left + 60; ++x) {
                if (canvas.pixel(x, y) == 0xFF9900u)
                    lowest = y;
            }
        }
        EXPECT_GT(lowest, panel.top + rows * rowHeight);
        EXPECT_LT(lowest, panel.bottom - 1);
    }
}

} // namespace
