/*
 * Paints one player slide into the rectangles of a PlayerLayout::Slide. It draws the frame, the
 * cover art or a placeholder, the title, artist and album text with an optional rating icon, and a
 * dimming overlay. Frame, placeholder and corner images are taken in their large or small variant
 * according to m_bLarge. Any image the store does not return is simply skipped.
 */
#include "ui/SlidePainter.h"

#include "platform/Image.h"
#include "ui/ImageIds.h"
#include "ui/ImageStore.h"

#include <algorithm>

namespace {

constexpr platform::Color kBlack{0, 0, 0};
constexpr unsigned kOneLine = platform::text::kLeft | platform::text::kSingleLine |
                              platform::text::kNoPrefix | platform::text::kEndEllipsis;

} // namespace

SlidePainter::SlidePainter(platform::Canvas& canvas, ImageStore& images, const platform::Font& font,
                           bool large)
    : m_canvas(canvas), m_images(images), m_font(font), m_bLarge(large)
{
}

void SlidePainter::drawFrame(const PlayerLayout::Slide& slide)
{
    if (const platform::Image* frame = m_images.get(IMG_SLIDE, m_bLarge))
        m_canvas.drawImage(*frame, slide.frame.left, slide.frame.top);
}

void SlidePainter::drawArt(const PlayerLayout::Slide& slide, const platform::Image* art)
{
    if (!art) {
        if (const platform::Image* placeholder = m_images.get(IMG_ART_PLACEHOLDER, m_bLarge))
            m_canvas.drawImage(*placeholder, slide.art.left, slide.art.top);
        return;
    }
    // Art is decoded at the box's size for the screen it was fetched on; a window resized since
    // then gets it stretched.
    if (art->width() == slide.art.width() && art->height() == slide.art.height())
        m_canvas.drawImage(*art, slide.art.left, slide.art.top);
    else
        m_canvas.blendImage(*art, slide.art, 255);
}

void SlidePainter::drawText(const PlayerLayout::Slide& slide, const SlideText& text)
{
    PlayerLayout::Slide bands = slide;
    // A negative rating shows thumbs down, a positive one thumbs up, and 0 shows no icon.
    const int icon = text.rating < 0 ? IMG_THUMB_DOWN : text.rating > 0 ? IMG_THUMB_UP : IMG_NONE;
    if (icon != IMG_NONE) {
        // Both icons take the thumbs-up icon's size.
        if (const platform::Image* image = m_images.get(icon))
            m_canvas.drawImageKeyed(*image, slide.icon);
        // Text that would run under the icon stops short of it.
        for (platform::Rect* band : {&bands.title, &bands.by, &bands.on}) {
            // Only bands that start above the icon's bottom are shortened, to end 2 pixels left of
            // the icon.
            if (band->top < slide.icon.bottom)
                band->right = std::min(band->right, slide.icon.left - 2);
        }
    }
    const unsigned titleFlags = platform::text::kLeft | platform::text::kNoPrefix |
                                platform::text::kEndEllipsis |
                                (m_bLarge ? platform::text::kWordBreak : platform::text::kSingleLine);
    m_canvas.drawText(text.title, bands.title, titleFlags, kBlack, m_font);
    drawLabelled("by  ", text.artist, bands.by);
    // Ads have no album line.
    if (!text.isAd)
        drawLabelled("on  ", text.album, bands.on);
}

void SlidePainter::drawLabelled(const char* label, const std::string& value, platform::Rect band)
{
    const int labelWidth = m_canvas.textWidth(label, m_font);
    m_canvas.drawText(label, band, kOneLine, kLabelGrey, m_font);
    // The value starts 1 pixel after the label's measured width and is not drawn when the band
    // leaves no room.
    platform::Rect rest{band.left + labelWidth + 1, band.top, band.right, band.bottom};
    if (!rest.empty())
        m_canvas.drawText(value, rest, kOneLine, kBlack, m_font);
}

void SlidePainter::dim(const PlayerLayout::Slide& slide)
{
    if (const platform::Image* dark = m_images.get(IMG_BLANK))
        m_canvas.blendImage(*dark, slide.frame, kDimAlpha);
    if (const platform::Image* corners = m_images.get(IMG_SLIDE_CORNERS, m_bLarge))
        m_canvas.drawImageKeyed(*corners, slide.frame);
}
