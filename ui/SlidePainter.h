#pragma once

#include "platform/Canvas.h"
#include "ui/PlayerLayout.h"

#include <string>

class ImageStore;
namespace platform {
class Image;
}

// What one slide says, copied out of its track while the queue lock is held.
struct SlideText
{
    std::string title;
    std::string artist;
    std::string album;
    int rating = 0; // 1 up, -1 down, 0 none
    bool isAd = false;
};

// Draws one slide of the player's history into the back buffer: the card, the album art or its
// placeholder, the rating icon, title, "by" and "on" lines, and the dimming of a slide that is not
// selected.
class SlidePainter
{
public:
    static constexpr platform::Color kCardGrey{204, 204, 204};
    static constexpr platform::Color kLabelGrey{102, 102, 102};
    static constexpr std::uint8_t kDimAlpha = 128;

    SlidePainter(platform::Canvas& canvas, ImageStore& images, const platform::Font& font, bool large);

    void drawFrame(const PlayerLayout::Slide& slide);
    // Null art: the placeholder at its own size.
    void drawArt(const PlayerLayout::Slide& slide, const platform::Image* art);
    void drawText(const PlayerLayout::Slide& slide, const SlideText& text);
    // Darkens the card and gives it its rounded corners back.
    void dim(const PlayerLayout::Slide& slide);

private:
    // A grey label ("by  ", "on  ") and the value after it, in one band.
    void drawLabelled(const char* label, const std::string& value, platform::Rect band);

    platform::Canvas& m_canvas;
    ImageStore& m_images;
    const platform::Font& m_font;
    bool m_bLarge;
};
