#include "ui/KeyLabel.h"
#include "ui/ImageIds.h"
#include "ui/ImageStore.h"
#include "ui/NavPad.h"
#include "ui/SoftKeyBar.h"

#include "base/BuildPaths.h"

#include <gtest/gtest.h>

namespace {

// Light enough to be the words' ink (smoothed edges included) on the grey pad or the blue screen.
bool ink(std::uint32_t pixel)
{
    return ((pixel >> 16) & 0xFF) >= 160 && ((pixel >> 8) & 0xFF) >= 160 && (pixel & 0xFF) >= 160;
}

// The rows between the highest and the lowest pixel of ink in the rectangle: the height of the words.
int inkHeight(const platform::Canvas& canvas, const platform::Rect& rect)
{
    int top = -1;
    int bottom = -1;
    for (int y = rect.top; y < rect.bottom; ++y) {
        for (int x = rect.left; x < rect.right; ++x) {
            if (ink(canvas.pixel(x, y))) {
                top = top < 0 ? y : top;
                bottom = y;
            }
        }
    }
    return top < 0 ? 0 : bottom - top + 1;
}

TEST(KeyLabel, EveryPadWordStandsAtLeastNinePixelsTallInItsZoneOnBothPads)
{
    ImageStore images(buildResourceDir());
    for (const bool large : {false, true}) {
        for (const int id : {IMG_NAV_BACK, IMG_NAV_STATIONS, IMG_NAV_EXIT, IMG_NAV_OK, IMG_NAV_MENU}) {
            SCOPED_TRACE(std::string(KeyLabel::textOf(id)) + (large ? " large" : " small"));
            platform::Canvas canvas(240, 120);
            canvas.fillRect({0, 0, 240, 120}, {51, 102, 153});
            NavPad pad(images);
            // Each word where the screens put it: left, up, up, centre, down.
            const int zone = id == IMG_NAV_BACK ? 1 : id == IMG_NAV_OK ? 2 : id == IMG_NAV_MENU ? 4 : 0;
            int zones[5] = {-1, -1, -1, -1, -1};
            zones[zone] = id;
            pad.setImages(zones[0], zones[1], zones[2], zones[3], zones[4]);
            const platform::Rect area{0, 0, 240, 120};
            pad.draw(canvas, area, large);
            const int padLeft = 120 - pad.width(large) / 2;
            const platform::Rect padRect{padLeft, 120 - pad.height(large), padLeft + pad.width(large), 120};
            EXPECT_GE(inkHeight(canvas, padRect), 9);
            // The word lies inside the pad, and a tap on it finds its zone.
            EXPECT_EQ(inkHeight(canvas, {0, 0, 240, padRect.top}), 0) << "drawn above the pad";
            int found = 0;
            for (int y = padRect.top; y < padRect.bottom; ++y)
                for (int x = padRect.left; x < padRect.right; ++x)
                    found += ink(canvas.pixel(x, y)) && pad.hitTest(x, y) == zone;
            EXPECT_GT(found, 10);
        }
    }
}

TEST(KeyLabel, SoftKeyWordsStandAtLeastNinePixelsTallAndPicturesStayPictures)
{
    ImageStore images(buildResourceDir());
    for (const int id : {IMG_KEY_BACK, IMG_KEY_MENU, IMG_KEY_RETRY, IMG_KEY_SIGN_IN, IMG_KEY_PASSWORD_HELP}) {
        SCOPED_TRACE(KeyLabel::textOf(id));
        platform::Canvas canvas(240, 60);
        SoftKeyBar bar(images);
        bar.setLeft(id);
        bar.setRight(IMG_KEY_THUMB_UP);
        const platform::Rect client{0, 0, 240, 60};
        bar.draw(canvas, client, 75);
        const platform::Rect left{0, 60 - SoftKeyBar::kHeight, 82, 60};
        EXPECT_GE(inkHeight(canvas, left), 9);
        EXPECT_LE(inkHeight(canvas, left), SoftKeyBar::kHeight);
    }
    EXPECT_EQ(KeyLabel::textOf(IMG_KEY_THUMB_UP), nullptr);
    EXPECT_EQ(KeyLabel::textOf(IMG_NAV_UP_ARROW), nullptr);
}

} // namespace
