/*
 * Draws the level overlay on four window sizes and reads it back from the pixels. It checks that
 * nothing is drawn while the overlay is hidden, that the box is centred across the width with its
 * bar lit in proportion to the level, and that levels outside 0 to 100 are clamped to the nearest
 * end.
 */
#include "ui/LevelOverlay.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t kScreen = 0x336699;
constexpr std::uint32_t kBar = 0xFF9900;
constexpr std::uint32_t kTrack = 0x555555;

std::uint32_t rgb(platform::Color color)
{
    return (std::uint32_t{color.r} << 16) | (std::uint32_t{color.g} << 8) | color.b;
}

// The bar's lit share, read back from the pixels along its middle.
double litShare(const platform::Canvas& canvas, const platform::Rect& box)
{
    // The row 15 pixels above the box's bottom, 12 pixels in from each side, is taken to cross
    // only the bar and its track. Pixels of any other colour are ignored, and -1 means neither
    // colour was found.
    const int y = box.bottom - 15;
    int lit = 0, dark = 0;
    for (int x = box.left + 12; x < box.right - 12; ++x) {
        lit += canvas.pixel(x, y) == kBar;
        dark += canvas.pixel(x, y) == kTrack;
    }
    return lit + dark > 0 ? static_cast<double>(lit) / (lit + dark) : -1;
}

TEST(LevelOverlay, TheBarShowsTheLevelInTheMiddleOfEveryScreenSizeAndNothingWhileHidden)
{
    struct Case
    {
        int width, height, level;
    };
    for (const Case c : {Case{480, 640, 75}, Case{240, 320, 30}, Case{320, 240, 100}, Case{640, 480, 0}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const platform::Rect client{0, 0, c.width, c.height};
        platform::Canvas canvas(c.width, c.height);
        canvas.fillRect(client, {51, 102, 153});
        LevelOverlay overlay;
        overlay.draw(canvas, client, platform::Font{});
        EXPECT_TRUE(overlay.rect(client).empty());
        EXPECT_EQ(canvas.pixel(c.width / 2, c.height / 2), kScreen) << "hidden: nothing drawn";

        overlay.show(c.level);
        overlay.draw(canvas, client, platform::Font{});
        const platform::Rect box = overlay.rect(client);
        ASSERT_FALSE(box.empty());
        EXPECT_GE(box.left, 0);
        EXPECT_LE(box.right, c.width);
        // Centred to within a pixel: left + right equals the width less an odd leftover. At width
        // 240 with a 101-wide box, the leftover 139 is odd, so the sum must be 239, e.g. left 69
        // and right 170.
        EXPECT_EQ(box.left + box.right, c.width - (c.width - box.width()) % 2);
        EXPECT_EQ(canvas.pixel(box.left - 1, box.top + box.height() / 2), kScreen) << "the screen beside it";
        EXPECT_EQ(canvas.pixel(box.left + 4, box.top + box.height() / 2), rgb(LevelOverlay::kBox));
        EXPECT_NEAR(litShare(canvas, box), c.level / 100.0, 0.02);
    }
}

TEST(LevelOverlay, ALevelOutsideTheScaleIsShownAtItsEnd)
{
    LevelOverlay overlay;
    overlay.show(130);
    EXPECT_EQ(overlay.level(), 100);
    overlay.show(-5);
    EXPECT_EQ(overlay.level(), 0);
    overlay.hide();
    EXPECT_FALSE(overlay.shown());
}

} // namespace
