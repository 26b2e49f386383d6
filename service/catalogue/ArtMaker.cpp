/*
 * Renders pictures with cairo onto in-memory RGB24 surfaces and saves them as PNG files. Every
 * colour comes from colourFor, so the same id always gives the same picture. A cover is a diagonal
 * gradient, an id-chosen pattern and a dark band with two lines of text; a banner is a flat
 * colour, a bright edge strip and two lines of text.
 */
#include "service/catalogue/ArtMaker.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

namespace service {

namespace {

struct Colour
{
    double r, g, b;
};

// Evenly spread hues, so neighbouring ids differ clearly.
Colour colourFor(int id, double shift, double lightness)
{
    // The hue moves a fixed step per id and lands in one of six sectors; each channel then lies
    // between 0.1 and lightness + 0.1. For id 1, shift 0, lightness 0.75: hue = 0.381966 × 6 =
    // 2.29, sector {0, 1, x} with x = 0.29, giving {0.1, 0.85, 0.32}.
    const double hue = std::fmod(id * 0.381966 + shift, 1.0) * 6.0;
    const double x = 1.0 - std::fabs(std::fmod(hue, 2.0) - 1.0);
    const Colour pure = hue < 1   ? Colour{1, x, 0}
                        : hue < 2 ? Colour{x, 1, 0}
                        : hue < 3 ? Colour{0, 1, x}
                        : hue < 4 ? Colour{0, x, 1}
                        : hue < 5 ? Colour{x, 0, 1}
                                  : Colour{1, 0, x};
    return {pure.r * lightness + 0.1, pure.g * lightness + 0.1, pure.b * lightness + 0.1};
}

void setColour(cairo_t* cr, Colour c, double alpha = 1.0)
{
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void drawPattern(cairo_t* cr, int id, int size)
{
    const Colour accent = colourFor(id, 0.5, 0.8);
    // A negative id has a negative remainder and so always falls to the triangles.
    switch (id % 4) {
    case 0: // concentric rings
        // Largest first, so each smaller disc covers the middle of the one before and leaves
        // alternating bands.
        for (int ring = 10; ring > 0; --ring) {
            setColour(cr, ring % 2 ? accent : colourFor(id, 0.25, 0.6), 0.5);
            cairo_arc(cr, size * 0.7, size * 0.35, ring * size / 22.0, 0, 2 * std::numbers::pi);
            cairo_fill(cr);
        }
        break;
    case 1: // diagonal stripes
        setColour(cr, accent, 0.45);
        cairo_set_line_width(cr, size / 30.0);
        for (int i = -10; i < 20; ++i) {
            cairo_move_to(cr, i * size / 10.0, 0);
            cairo_line_to(cr, i * size / 10.0 + size, size);
        }
        cairo_stroke(cr);
        break;
    case 2: // a grid of dots
        setColour(cr, accent, 0.6);
        // On a cover the lowest row sits at 4.5 / 8 of the height, above the text band; the radius
        // grows by 0, 3 or 6 pixels with x + y + id.
        for (int x = 0; x < 8; ++x)
            for (int y = 0; y < 5; ++y) {
                cairo_arc(cr, (x + 0.5) * size / 8.0, (y + 0.5) * size / 8.0,
                          size / 40.0 + (x + y + id) % 3 * 3, 0, 2 * std::numbers::pi);
                cairo_fill(cr);
            }
        break;
    default: // overlapping triangles
        for (int i = 0; i < 6; ++i) {
            setColour(cr, colourFor(id + i, 0.1 * i, 0.7), 0.35);
            cairo_move_to(cr, size * (0.1 + 0.13 * i), size * 0.65);
            cairo_line_to(cr, size * (0.3 + 0.13 * i), size * 0.1);
            cairo_line_to(cr, size * (0.5 + 0.13 * i), size * 0.65);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
    }
}

// Shrinks the text until it fits the width.
void drawFittedText(cairo_t* cr, const std::string& text, double x, double y, double width, double fontSize)
{
    cairo_set_font_size(cr, fontSize);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    // Assumes the advance grows in proportion to the font size: text 600 wide at size 40 in a
    // width of 452 is redrawn at 40 × 452 / 600 ≈ 30.
    if (extents.x_advance > width && extents.x_advance > 0)
        cairo_set_font_size(cr, fontSize * width / extents.x_advance);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
}

bool writePng(cairo_surface_t* surface, const std::string& path)
{
    // Written beside the target and renamed into place, so the path never holds a half-written
    // picture.
    const std::string temporary = path + ".part";
    if (cairo_surface_write_to_png(surface, temporary.c_str()) != CAIRO_STATUS_SUCCESS) {
        std::remove(temporary.c_str());
        return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

struct SurfaceDeleter
{
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter
{
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

} // namespace

bool ArtMaker::drawCover(int id, const std::string& title, const std::string& subtitle,
                         const std::string& path)
{
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, kCoverSize, kCoverSize));
    // Declared after the surface, so the context is destroyed first.
    std::unique_ptr<cairo_t, ContextDeleter> context(cairo_create(surface.get()));
    cairo_t* cr = context.get();

    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, kCoverSize, kCoverSize);
    const Colour top = colourFor(id, 0.0, 0.75), bottom = colourFor(id, 0.15, 0.35);
    cairo_pattern_add_color_stop_rgb(gradient, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(gradient, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    // cairo_set_source holds its own reference, so the gradient can be released while the context
    // still paints with it.
    cairo_pattern_destroy(gradient);

    drawPattern(cr, id, kCoverSize);

    cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
    cairo_rectangle(cr, 0, kCoverSize * 0.72, kCoverSize, kCoverSize * 0.28);
    cairo_fill(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_source_rgb(cr, 1, 1, 1);
    drawFittedText(cr, title, 24, kCoverSize * 0.83, kCoverSize - 48, 40);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
    drawFittedText(cr, subtitle, 24, kCoverSize * 0.93, kCoverSize - 48, 26);

    // Cairo errors stick to the context, so this one status check covers every drawing call above.
    cairo_surface_flush(surface.get());
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS && writePng(surface.get(), path);
}

bool ArtMaker::drawBanner(int id, const std::string& headline, const std::string& company,
                          const std::string& path)
{
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, kBannerWidth, kBannerHeight));
    std::unique_ptr<cairo_t, ContextDeleter> context(cairo_create(surface.get()));
    cairo_t* cr = context.get();

    setColour(cr, colourFor(id * 3, 0.6, 0.55));
    cairo_paint(cr);
    setColour(cr, colourFor(id * 3, 0.1, 0.85));
    cairo_rectangle(cr, 0, 0, 8, kBannerHeight);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    // Text runs from 16 pixels in to 12 from the right edge; baselines at 22 and 42 fit both lines
    // in the 50-pixel height.
    drawFittedText(cr, headline, 16, 22, kBannerWidth - 28, 15);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_ITALIC, CAIRO_FONT_WEIGHT_NORMAL);
    drawFittedText(cr, company, 16, 42, kBannerWidth - 28, 12);

    cairo_surface_flush(surface.get());
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS && writePng(surface.get(), path);
}

void ArtMaker::releaseCaches()
{
    cairo_debug_reset_static_data();
    FcFini();
}

} // namespace service
