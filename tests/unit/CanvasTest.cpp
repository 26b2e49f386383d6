/*
 * Tests platform::Canvas pixel by pixel: shapes, images, clipping, copying, growth and text
 * measuring and drawing. Each test clears a canvas to a known colour with cleared, draws, then
 * reads pixel(), which returns 0xRRGGBB and is compared with rgb() of a Color. Images are built
 * through imageOf, which writes RGBA samples into a gdk-pixbuf, saves them as PNG and decodes that
 * with Image::decode. inkBox and firstDifference turn a canvas into a bounding box of changed
 * pixels or the first pixel where two canvases differ. The text tests depend on the face
 * fontconfig resolves and on the default Font having a 15-pixel cell, which
 * AlignmentFlagsPlaceTheLine asserts and the wrapping cases' 15 * lines rely on.
 */
#include "platform/Canvas.h"

#include "platform/Image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::Canvas;
using platform::Color;
using platform::Font;
using platform::Rect;
namespace text = platform::text;

constexpr Color kWhite{255, 255, 255};
constexpr Color kBlack{0, 0, 0};
constexpr Color kRed{255, 0, 0};
constexpr Color kGreen{0, 160, 0};
constexpr Color kBlue{0, 0, 200};
constexpr Color kBackground{51, 102, 153};
const Font kFont{};

// Packs a Color the way pixel() reports it, e.g. kBackground {51, 102, 153} gives 0x336699.
std::uint32_t rgb(Color c)
{
    return (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
}

// Straight (not premultiplied) samples; a is written to the pixbuf's alpha channel as given.
struct Rgba
{
    std::uint8_t r, g, b, a;
};

// Goes through PNG bytes, as every image the client draws does.
std::unique_ptr<platform::Image> imageOf(int width, int height, const std::vector<Rgba>& pixels)
{
    // A pixbuf with an alpha channel and 8 bits per sample; rows may be padded, so pixels are
    // addressed with the rowstride rather than 4 * width.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    guchar* data = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba& p = pixels[std::size_t(y * width + x)];
            guchar* out = data + y * stride + 4 * x;
            out[0] = p.r;
            out[1] = p.g;
            out[2] = p.b;
            out[3] = p.a;
        }
    }
    gchar* buffer = nullptr;
    gsize length = 0;
    // The pixbuf is released once saved because the PNG bytes are all that decode needs; the
    // buffer gdk-pixbuf allocated is freed with g_free after decoding.
    const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    // A failed save yields null, which the tests catch with ASSERT_TRUE(image).
    if (!saved)
        return nullptr;
    auto image = platform::Image::decode(std::string_view(buffer, length));
    g_free(buffer);
    return image;
}

// The bounding box of every pixel that differs from background; empty when there is none.
Rect inkBox(const Canvas& canvas, Color background)
{
    // The box starts inverted (left at the width, right at 0), so the first differing pixel sets
    // all four sides; if no pixel differs it stays empty and a default Rect is returned.
    Rect box{canvas.width(), canvas.height(), 0, 0};
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            if (canvas.pixel(x, y) != rgb(background)) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
        }
    }
    return box.empty() ? Rect{} : box;
}

// Where two canvases of the same size differ, as "(x, y)" of the first difference, or empty.
std::string firstDifference(const Canvas& a, const Canvas& b)
{
    // Both canvases must be the same size; scanning row by row reports the topmost, then leftmost,
    // difference.
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    }
    return "";
}

// Enough of UTF-8 for the test texts (the Basic Multilingual Plane).
std::string toUtf8(std::u32string_view chars)
{
    // One byte below 0x80, two below 0x800, three otherwise; e.g. U+00E9 becomes 0xC3 0xA9.
    std::string out;
    for (const char32_t c : chars) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Returns the canvas so that a draw call can follow on the same line.
Canvas& cleared(Canvas& canvas, Color color)
{
    canvas.fillRect(Rect{0, 0, canvas.width(), canvas.height()}, color);
    return canvas;
}

struct ShapeCase
{
    const char* label;
    std::function<void(Canvas&)> draw;
    // The colour every pixel of a 16 x 16 white canvas must have afterwards.
    std::function<Color(int x, int y)> expected;
};

// Each case draws on a fresh 16 x 16 white canvas and every pixel is checked, so stray pixels
// anywhere fail. The line cases show the end point is left out in either direction: (8, 5) to (2,
// 5) covers x 3 to 8.
TEST(CanvasShapes, LandExactlyOnTheirPixels)
{
    const auto inside = [](int x, int y, int left, int top, int right, int bottom) {
        return x >= left && x < right && y >= top && y < bottom;
    };
    const std::vector<ShapeCase> cases = {
        {"fillRect: right and bottom are exclusive",
         [](Canvas& c) {
             c.fillRect(Rect{3, 4, 10, 12}, kRed);
         },
         [&](int x, int y) { return inside(x, y, 3, 4, 10, 12) ? kRed : kWhite; }},
        {"fillRect of an inverted rectangle draws nothing",
         [](Canvas& c) {
             c.fillRect(Rect{10, 12, 3, 4}, kRed);
         },
         [](int, int) { return kWhite; }},
        {"rectangle: the pen on the edge pixels, the fill inside",
         [](Canvas& c) {
             c.rectangle(Rect{3, 4, 10, 12}, kBlue, kGreen);
         },
         [&](int x, int y) {
             if (!inside(x, y, 3, 4, 10, 12))
                 return kWhite;
             // For Rect{3, 4, 10, 12} the pen lies on x 3 and 9 and y 4 and 11, the last columns
             // and rows inside the exclusive right and bottom.
             return (x == 3 || x == 9 || y == 4 || y == 11) ? kBlue : kGreen;
         }},
        {"rectangle of 2 x 2 is all pen",
         [](Canvas& c) {
             c.rectangle(Rect{5, 5, 7, 7}, kBlue, kGreen);
         },
         [&](int x, int y) { return inside(x, y, 5, 5, 7, 7) ? kBlue : kWhite; }},
        {"line left to right leaves out its end point", [](Canvas& c) { c.line(2, 5, 8, 5, kBlack); },
         [&](int x, int y) { return inside(x, y, 2, 5, 8, 6) ? kBlack : kWhite; }},
        {"line right to left leaves out its end point", [](Canvas& c) { c.line(8, 5, 2, 5, kBlack); },
         [&](int x, int y) { return inside(x, y, 3, 5, 9, 6) ? kBlack : kWhite; }},
        {"vertical line", [](Canvas& c) { c.line(4, 1, 4, 6, kBlack); },
         [&](int x, int y) { return inside(x, y, 4, 1, 5, 6) ? kBlack : kWhite; }},
        {"diagonal line", [](Canvas& c) { c.line(1, 1, 6, 6, kBlack); },
         [](int x, int y) { return (x == y && x >= 1 && x < 6) ? kBlack : kWhite; }},
    };
    for (const ShapeCase& test : cases) {
        SCOPED_TRACE(test.label);
        Canvas canvas(16, 16);
        test.draw(cleared(canvas, kWhite));
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(canvas.pixel(x, y), rgb(test.expected(x, y))) << "at (" << x << ", " << y << ")";
        }
    }
}

TEST(CanvasShapes, RoundRectHasRoundCornersAndNoBlendedPixels)
{
    Canvas canvas(20, 20);
    // An 8 x 8 corner rounding leaves the outermost corner pixels (2, 2) and (17, 17) white while
    // the middle of each edge takes the pen; column 18 is outside because right is exclusive.
    cleared(canvas, kWhite).roundRect(Rect{2, 2, 18, 18}, 8, 8, kBlue, kGreen);
    EXPECT_EQ(canvas.pixel(2, 2), rgb(kWhite)) << "corner";
    EXPECT_EQ(canvas.pixel(17, 17), rgb(kWhite)) << "corner";
    EXPECT_EQ(canvas.pixel(10, 2), rgb(kBlue)) << "top edge";
    EXPECT_EQ(canvas.pixel(2, 10), rgb(kBlue)) << "left edge";
    EXPECT_EQ(canvas.pixel(17, 10), rgb(kBlue)) << "right edge";
    EXPECT_EQ(canvas.pixel(10, 17), rgb(kBlue)) << "bottom edge";
    EXPECT_EQ(canvas.pixel(10, 10), rgb(kGreen)) << "inside";
    EXPECT_EQ(canvas.pixel(18, 10), rgb(kWhite)) << "outside";
    // The whole canvas must hold only the three colours, so antialiased edges would fail here.
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const std::uint32_t p = canvas.pixel(x, y);
            ASSERT_TRUE(p == rgb(kWhite) || p == rgb(kBlue) || p == rgb(kGreen))
                << "blended pixel at (" << x << ", " << y << ")";
        }
    }
}

TEST(CanvasImages, SourceCopyKeepsColoursAndIgnoresAlpha)
{
    // The alpha-0 and alpha-128 pixels must land with their RGB unchanged, e.g. {40, 50, 60} at
    // alpha 0 gives 0x28323C.
    const auto image = imageOf(2, 2, {{10, 20, 30, 255}, {40, 50, 60, 0}, {70, 80, 90, 128}, {1, 2, 3, 255}});
    ASSERT_TRUE(image);
    Canvas canvas(4, 4);
    cleared(canvas, kWhite).drawImage(*image, 1, 1);
    EXPECT_EQ(canvas.pixel(1, 1), 0x0A141Eu);
    EXPECT_EQ(canvas.pixel(2, 1), 0x28323Cu);
    EXPECT_EQ(canvas.pixel(1, 2), 0x46505Au);
    EXPECT_EQ(canvas.pixel(2, 2), 0x010203u);
    EXPECT_EQ(canvas.pixel(0, 0), rgb(kWhite));
    EXPECT_EQ(canvas.pixel(3, 3), rgb(kWhite));

    // Partly off the canvas: the visible part lands where it belongs.
    cleared(canvas, kWhite).drawImage(*image, -1, 3);
    // Drawn at (-1, 3), image column 1 of row 0 lands on (0, 3); the image's second row falls
    // below the 4-pixel canvas, and (1, 3) lies past the image's right edge.
    EXPECT_EQ(canvas.pixel(0, 3), 0x28323Cu);
    EXPECT_EQ(canvas.pixel(1, 3), rgb(kWhite));
}

TEST(CanvasImages, KeyedImageLeavesTheKeyColourOutAtAnyScale)
{
    const Rgba key{255, 0, 240, 255};
    const Rgba red{255, 0, 0, 255};
    const Rgba blue{0, 0, 255, 255};
    const Rgba clear{0, 0, 0, 0};
    // Key pixels next to coloured ones: any smoothing would blend them into a pinkish fringe.
    const auto image = imageOf(3, 2, {key, red, key, blue, clear, red});
    ASSERT_TRUE(image);
    const char* expected[] = {"_R_", "B_R"}; // _ = background shows through

    // The destination rectangle is the image scaled by 1, 2 or 3 with its corner at (1, 1).
    for (const int scale : {1, 2, 3}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        Canvas canvas(12, 8);
        cleared(canvas, kBackground).drawImageKeyed(*image, Rect{1, 1, 1 + 3 * scale, 1 + 2 * scale});
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 12; ++x) {
                std::uint32_t want = rgb(kBackground);
                // Each canvas pixel maps back to one source pixel, e.g. scale 2 and x = 4 gives sx
                // = 1, the red in row 0; only the exact colours count, so any smoothing fails.
                const int sx = (x - 1) / scale;
                const int sy = (y - 1) / scale;
                if (x >= 1 && y >= 1 && sx < 3 && sy < 2) {
                    const char c = expected[sy][sx];
                    want = c == 'R' ? 0xFF0000u : c == 'B' ? 0x0000FFu : rgb(kBackground);
                }
                ASSERT_EQ(canvas.pixel(x, y), want) << "at (" << x << ", " << y << ")";
            }
        }
    }
}

struct BlendCase
{
    const char* label;
    int imageSide; // 1 x 1 (the dimming image) or larger, stretched the same way
    std::uint8_t alpha;
    // The value every channel must reach: white 255 mixed with grey 51, e.g. alpha 128 gives 255 -
    // 204 * 128 / 255, about 153; alpha 255 gives 51 and alpha 0 leaves 255.
    int expected;
};

TEST(CanvasImages, ConstantAlphaBlendMixesSourceAndDestination)
{
    const std::vector<BlendCase> cases = {
        {"1 x 1 at 128", 1, 128, 153}, {"2 x 2 at 128", 2, 128, 153}, {"1 x 1 at 255", 1, 255, 51},
        {"2 x 2 at 255", 2, 255, 51},  {"1 x 1 at 0", 1, 0, 255},     {"2 x 2 at 0", 2, 0, 255},
    };
    for (const BlendCase& test : cases) {
        SCOPED_TRACE(test.label);
        const auto image =
            imageOf(test.imageSide, test.imageSide,
                    std::vector<Rgba>(std::size_t(test.imageSide * test.imageSide), Rgba{51, 51, 51, 255}));
        ASSERT_TRUE(image);
        Canvas canvas(10, 10);
        // Both image sizes are stretched over the same 6 x 6 rectangle, so the 1 x 1 and 2 x 2
        // cases must give the same pixels.
        cleared(canvas, kWhite).blendImage(*image, Rect{2, 2, 8, 8}, test.alpha);
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) {
                const std::uint32_t p = canvas.pixel(x, y);
                const bool inside = x >= 2 && x < 8 && y >= 2 && y < 8;
                if (!inside) {
                    ASSERT_EQ(p, rgb(kWhite)) << "outside at (" << x << ", " << y << ")";
                    continue;
                }
                // Each of the three channels may differ by 1 from the expected value, to allow for
                // rounding in the blend.
                for (const int channel : {int(p >> 16), int((p >> 8) & 0xFF), int(p & 0xFF)})
                    ASSERT_NEAR(channel, test.expected, 1) << "at (" << x << ", " << y << ")";
            }
        }
    }
}

TEST(CanvasClip, LimitsEveryKindOfDrawingUntilReset)
{
    const auto image = imageOf(1, 1, {{0, 0, 255, 255}});
    const auto big = imageOf(2, 2, std::vector<Rgba>(4, Rgba{0, 255, 0, 255}));
    ASSERT_TRUE(image && big);
    const Rect clip{4, 5, 9, 11};
    const Rect all{0, 0, 16, 16};
    // Every draw covers the whole 16 x 16 canvas, so without the clip its ink would spread past
    // the clip's edges; the text is wide enough to wrap over several lines.
    const std::vector<std::pair<const char*, std::function<void(Canvas&)>>> draws = {
        {"fillRect", [&](Canvas& c) { c.fillRect(all, kRed); }},
        {"rectangle", [&](Canvas& c) { c.rectangle(all, kRed, kBlue); }},
        {"roundRect", [&](Canvas& c) { c.roundRect(all, 4, 4, kRed, kBlue); }},
        {"line", [&](Canvas& c) { c.line(0, 7, 16, 7, kRed); }},
        {"drawImageKeyed", [&](Canvas& c) { c.drawImageKeyed(*big, all); }},
        {"blendImage 1 x 1", [&](Canvas& c) { c.blendImage(*image, all, 200); }},
        {"blendImage 2 x 2", [&](Canvas& c) { c.blendImage(*big, all, 200); }},
        {"drawText",
         [&](Canvas& c) {
             // drawText takes its rectangle by non-const reference, so a copy is passed, not the
             // shared all.
             Rect r = all;
             c.drawText("WWWW WWWW WWWW WWWW", r, text::kWordBreak, kBlack, kFont);
         }},
    };
    for (const auto& [label, draw] : draws) {
        SCOPED_TRACE(label);
        Canvas canvas(16, 16);
        cleared(canvas, kWhite).setClip(clip);
        draw(canvas);
        const Rect ink = inkBox(canvas, kWhite);
        ASSERT_FALSE(ink.empty()) << "nothing drawn inside the clip";
        EXPECT_GE(ink.left, clip.left);
        EXPECT_GE(ink.top, clip.top);
        EXPECT_LE(ink.right, clip.right);
        EXPECT_LE(ink.bottom, clip.bottom);

        // After resetClip the same drawing must reach past the clip on at least one side.
        canvas.resetClip();
        draw(cleared(canvas, kWhite));
        const Rect after = inkBox(canvas, kWhite);
        EXPECT_TRUE(after.left < clip.left || after.top < clip.top || after.right > clip.right ||
                    after.bottom > clip.bottom)
            << "still clipped after resetClip";
    }
}

TEST(CanvasCopy, CopiesRegionsFromAnotherCanvasAndWithinItself)
{
    // Every pixel a colour of its own, so any offset error shows.
    const auto pattern = [](Canvas& c) {
        // Each pixel gets red 10 * x and green 10 * y, at most 150 on a 16 x 16 canvas, so no
        // colour repeats and an offset error shows.
        for (int y = 0; y < c.height(); ++y) {
            for (int x = 0; x < c.width(); ++x)
                c.fillRect(Rect{x, y, x + 1, y + 1}, Color{std::uint8_t(x * 10), std::uint8_t(y * 10), 7});
        }
    };
    const auto colourAt = [](int x, int y) {
        return (std::uint32_t(x * 10) << 16) | (std::uint32_t(y * 10) << 8) | 7;
    };
    Canvas source(16, 16);
    pattern(source);

    Canvas target(16, 16);
    // copyFrom takes the source rectangle and the destination's top-left: the 4 x 5 block from (2,
    // 3) lands at (9, 1) to (13, 6), so target (x, y) comes from source (x - 7, y + 2), e.g. (9,
    // 1) from (2, 3).
    cleared(target, kWhite).copyFrom(source, Rect{2, 3, 6, 8}, 9, 1);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 9 && x < 13 && y >= 1 && y < 6;
            ASSERT_EQ(target.pixel(x, y), inside ? colourAt(x - 7, y + 2) : rgb(kWhite))
                << "at (" << x << ", " << y << ")";
        }
    }

    // A source rectangle partly outside the source copies only the part that exists, in place.
    cleared(target, kWhite).copyFrom(source, Rect{-2, -2, 3, 3}, 10, 10);
    // The part of Rect{-2, -2, 3, 3} that exists keeps its offset: source (0, 0) lands at (12,
    // 12), not at (10, 10), and (11, 11), which would have come from (-1, -1), stays white.
    EXPECT_EQ(target.pixel(12, 12), colourAt(0, 0));
    EXPECT_EQ(target.pixel(14, 14), colourAt(2, 2));
    EXPECT_EQ(target.pixel(11, 11), rgb(kWhite));

    // Overlapping copy within one canvas: the result is as if copied from an untouched original.
    Canvas self(16, 16);
    pattern(self);
    // Source and destination overlap; the result must match copying the same pattern from a
    // separate canvas, as if each pixel were read before any was written.
    self.copyFrom(self, Rect{0, 0, 10, 10}, 2, 1);
    Canvas expected(16, 16);
    pattern(expected);
    expected.copyFrom(source, Rect{0, 0, 10, 10}, 2, 1);
    EXPECT_EQ(firstDifference(self, expected), "");
}

TEST(CanvasSize, EnsureSizeGrowsKeepingContentAndNeverShrinks)
{
    Canvas canvas(8, 6);
    cleared(canvas, kWhite).fillRect(Rect{1, 1, 3, 3}, kRed);
    // Each dimension only grows: the width goes to 20 but the height stays at 6 because 4 is
    // smaller, and the existing pixels stay where they were.
    canvas.ensureSize(20, 4);
    EXPECT_EQ(canvas.width(), 20);
    EXPECT_EQ(canvas.height(), 6);
    EXPECT_EQ(canvas.pixel(2, 2), rgb(kRed));
    EXPECT_EQ(canvas.pixel(7, 5), rgb(kWhite));
    canvas.ensureSize(4, 4);
    EXPECT_EQ(canvas.width(), 20);
    EXPECT_EQ(canvas.height(), 6);

    // The clip set before growing still holds after.
    canvas.setClip(Rect{0, 0, 4, 4});
    // Growing keeps the clip set before it: the fill reaches only Rect{0, 0, 4, 4}, old pixels
    // outside stay white, and new pixels outside the clip read 0.
    canvas.ensureSize(30, 30);
    canvas.fillRect(Rect{0, 0, 30, 30}, kBlue);
    EXPECT_EQ(canvas.pixel(3, 3), rgb(kBlue));
    EXPECT_EQ(canvas.pixel(4, 4), rgb(kWhite));
    EXPECT_EQ(canvas.pixel(25, 25), 0u);
}

TEST(CanvasText, DefaultFaceResolvesToDejaVuSansCondensed)
{
    Canvas canvas(8, 8);
    for (const bool bold : {false, true}) {
        // Font{15, bold} is a 15-pixel cell in regular or bold weight; a fallback face would
        // change the widths every layout test expects.
        EXPECT_EQ(canvas.resolvedFamily(Font{15, bold}), "DejaVu Sans Condensed")
            << "fontconfig fell back to another face, which changes every layout; install the condensed "
               "faces: apt-get install fonts-dejavu-extra (scripts/install-deps does)";
    }
    // The check above can fail: a face that is not installed resolves to something else.
    Canvas missing(8, 8, "Velmara No Such Face");
    // The third constructor argument names the face; an unknown name resolves to some other
    // non-empty family, so resolvedFamily reports what fontconfig picked rather than echoing the
    // request.
    EXPECT_NE(missing.resolvedFamily(kFont), "Velmara No Such Face");
    EXPECT_FALSE(missing.resolvedFamily(kFont).empty());
}

TEST(CanvasText, MetricsMatchTheCellHeightAndLinesStayInTheirBand)
{
    for (const int cellHeight : {10, 13, 15, 20, 24}) {
        for (const bool bold : {false, true}) {
            SCOPED_TRACE("cell height " + std::to_string(cellHeight) + (bold ? " bold" : ""));
            const Font font{cellHeight, bold};
            Canvas canvas(200, 3 * cellHeight + 20);
            const platform::TextMetrics metrics = canvas.metrics(font);
            // The font is sized so that its line height equals the requested cell, split into
            // ascent and a non-zero descent.
            EXPECT_EQ(metrics.height, cellHeight);
            EXPECT_EQ(metrics.ascent + metrics.descent, cellHeight);
            EXPECT_GT(metrics.descent, 0);
            EXPECT_GT(metrics.averageCharWidth, 0);

            Rect measured{0, 0, 200, 0};
            // With kCalcRect only the measurement happens: three lines give a height and bottom of
            // 3 * cellHeight.
            EXPECT_EQ(canvas.drawText("Hg\nHg\nHg", measured, text::kCalcRect, kBlack, font), 3 * cellHeight);
            EXPECT_EQ(measured.bottom, 3 * cellHeight);

            // Unclipped, so that ink outside the band would show.
            Rect band{5, 10, 195, 10 + cellHeight};
            cleared(canvas, kWhite).drawText("Hg", band, text::kNoClip, kBlack, font);
            const Rect ink = inkBox(canvas, kWhite);
            EXPECT_GE(ink.top, band.top);
            EXPECT_LE(ink.bottom, band.bottom);
            // The g's descender must go below the baseline at band.top + ascent while staying
            // inside the band.
            EXPECT_GE(ink.bottom, band.top + metrics.ascent + 1) << "the g's descender is missing";
        }
    }
    Canvas canvas(8, 8);
    // For the same cell height the bold face must be wider.
    EXPECT_GT(canvas.textWidth("Station", Font{15, true}), canvas.textWidth("Station", Font{15, false}));
}

// Word wrapping measures prefixes with fitCharacters and draws each line on its own: the measured
// prefix, drawn, must be exactly as wide as the same characters inside the whole text.
TEST(CanvasText, MeasuringAPrefixEqualsDrawingIt)
{
    // The texts hold pairs that fonts often kern or join into ligatures, and non-ASCII letters,
    // where a prefix's width could differ from its place in the whole line.
    const std::vector<std::u32string> texts = {
        U"Connecting...",
        U"AVATAR To Wavy",
        U"office affluent fjord",
        U"Caf\u00e9 \u00dcber Stra\u00dfe",
        U"Supercalifragilisticexpialidocious",
    };
    for (const std::u32string& chars : texts) {
        const std::string utf8 = toUtf8(chars);
        SCOPED_TRACE(utf8);
        Canvas whole(400, 20);
        std::vector<int> extents;
        // With a limit of 10000 pixels everything fits, and extents[i] receives the width of the
        // first i + 1 characters.
        const int fit = whole.fitCharacters(chars, 10000, kFont, &extents);
        ASSERT_EQ(fit, int(chars.size()));
        ASSERT_EQ(extents.size(), chars.size());
        EXPECT_EQ(extents.back(), whole.textWidth(utf8, kFont));
        for (std::size_t i = 0; i < chars.size(); ++i) {
            ASSERT_EQ(extents[i], whole.textWidth(toUtf8(chars.substr(0, i + 1)), kFont))
                << "prefix of " << i + 1;
            if (i > 0) {
                ASSERT_GT(extents[i], extents[i - 1]);
                // GetTextExtentExPoint: the characters whose whole prefix fits.
                EXPECT_EQ(whole.fitCharacters(chars, extents[i], kFont, nullptr), int(i + 1));
                // Exactly extents[i] pixels fit i + 1 characters; one pixel less fits only i.
                EXPECT_EQ(whole.fitCharacters(chars, extents[i] - 1, kFont, nullptr), int(i));
            }
        }

        // The whole text is drawn once at x 10, then the same text in two pieces, the second
        // starting at 10 + extents[half - 1]; e.g. "Connecting..." splits after 6 characters.
        Rect all{10, 2, 400, 20};
        cleared(whole, kWhite)
            .drawText(utf8, all, text::kNoPrefix | text::kSingleLine | text::kNoClip, kBlack, kFont);
        const std::size_t half = chars.size() / 2;
        const std::string head = toUtf8(chars.substr(0, half));
        Canvas pieces(400, 20);
        Rect first{10, 2, 400, 20};
        Rect second{10 + extents[half - 1], 2, 400, 20};
        // Unclipped: a glyph's ink may reach a pixel left of where its advance starts.
        cleared(pieces, kWhite).drawText(head, first, text::kSingleLine | text::kNoClip, kBlack, kFont);
        // head.size() is the UTF-8 byte length of the first half, so the tail starts on a whole
        // character even when the text has multi-byte letters.
        pieces.drawText(utf8.substr(head.size()), second, text::kSingleLine | text::kNoClip, kBlack, kFont);
        EXPECT_EQ(firstDifference(whole, pieces), "") << "drawn in two pieces at the measured split";
    }
}

TEST(CanvasText, ShapedTextMeasuresLikeCachedLatin)
{
    // An arrow takes the text out of the range whose advances are cached, so it is shaped whole;
    // the Latin characters before it must measure the same either way.
    Canvas canvas(8, 8);
    const std::u32string latin = U"Velmara AVATAR radio, fjord";
    std::vector<int> cached;
    std::vector<int> shaped;
    canvas.fitCharacters(latin, 10000, kFont, &cached);
    canvas.fitCharacters(latin + U"\u2192", 10000, kFont, &shaped);
    // One more extent for the arrow, and every Latin prefix before it must measure as in the
    // cached run.
    ASSERT_EQ(shaped.size(), cached.size() + 1);
    for (std::size_t i = 0; i < cached.size(); ++i)
        EXPECT_EQ(shaped[i], cached[i]) << "prefix of " << i + 1;
    EXPECT_GT(shaped.back(), cached.back());
}

TEST(CanvasText, ControlCharactersTakeNoSpaceAndAmpersandsStay)
{
    Canvas canvas(8, 8);
    const auto width = [&](std::string_view s) { return canvas.textWidth(s, kFont); };
    // Message texts keep "\r" inside their wrapped lines; it must neither show nor take room.
    EXPECT_EQ(width("ab\rcd"), width("abcd"));
    EXPECT_EQ(width("ab\r\ncd"), width("abcd"));
    // Tabs take no room either.
    EXPECT_EQ(width("a\tb"), width("ab"));
    // textWidth measures a lone "&" as a character, not as a prefix marker.
    EXPECT_EQ(width("a&b"), width("a") + width("&") + width("b"));
    EXPECT_GT(width("&"), 0);
    EXPECT_GT(width("\xff"), 0) << "invalid UTF-8 shows as a replacement character";
    EXPECT_EQ(width(""), 0);
    EXPECT_EQ(canvas.fitCharacters(U"", 100, kFont, nullptr), 0);

    Canvas drawn(100, 20);
    Rect rect{0, 0, 100, 20};
    cleared(drawn, kWhite).drawText("a&b", rect, text::kNoPrefix | text::kSingleLine, kBlack, kFont);
    Canvas reference(100, 20);
    cleared(reference, kWhite);
    // The reference draws "a", "&" and "b" one after another at the running sum of their widths,
    // so equal pixels show drawText advances exactly as textWidth measures.
    int x = 0;
    for (const char* piece : {"a", "&", "b"}) {
        Rect at{x, 0, 100, 20};
        reference.drawText(piece, at, text::kSingleLine, kBlack, kFont);
        x += width(piece);
    }
    EXPECT_EQ(firstDifference(drawn, reference), "") << "'&' is drawn as itself";
}

struct PlacementCase
{
    const char* label;
    unsigned flags;
    // The line's expected left edge and top for each flag set; a 100 x 40 rectangle gives e.g. 10
    // + (40 - 15) / 2 = 22 for vertical centring and 50 - 15 = 35 for bottom.
    int x; // expected line origin for rect {10, 10, 110, 50}, a line of width w and height 15
    int y;
};

TEST(CanvasText, AlignmentFlagsPlaceTheLine)
{
    Canvas canvas(130, 70);
    const char* sample = "HIH";
    const int w = canvas.textWidth(sample, kFont);
    const platform::TextMetrics m = canvas.metrics(kFont);
    ASSERT_EQ(m.height, 15);
    const std::vector<PlacementCase> cases = {
        {"left, top", text::kLeft, 10, 10},
        {"centre", text::kCenter, 10 + (100 - w) / 2, 10},
        {"right", text::kRight, 110 - w, 10},
        {"vertical centre", text::kSingleLine | text::kVCenter, 10, 10 + (40 - 15) / 2},
        {"centre both ways", text::kSingleLine | text::kCenter | text::kVCenter, 10 + (100 - w) / 2, 22},
        {"bottom right", text::kSingleLine | text::kBottom | text::kRight, 110 - w, 35},
    };
    for (const PlacementCase& test : cases) {
        SCOPED_TRACE(test.label);
        Rect rect{10, 10, 110, 50};
        // drawText returns the height it drew, one 15-pixel line here, and leaves the rectangle as
        // it was.
        EXPECT_EQ(cleared(canvas, kWhite).drawText(sample, rect, test.flags | text::kNoPrefix, kBlack, kFont),
                  15);
        EXPECT_EQ(rect, (Rect{10, 10, 110, 50})) << "only kCalcRect changes the rectangle";
        const Rect ink = inkBox(canvas, kWhite);
        // H and I stand on the baseline with a small side bearing on each side.
        EXPECT_GE(ink.left, test.x);
        EXPECT_LE(ink.left, test.x + 2);
        EXPECT_LE(ink.right, test.x + w);
        EXPECT_GE(ink.right, test.x + w - 2);
        EXPECT_GE(ink.top, test.y);
        EXPECT_EQ(ink.bottom, test.y + m.ascent);
    }
}

struct WrapCase
{
    const char* label;
    const char* text;
    unsigned flags;
    // Width of the rectangle, as the width of this text (+ extra pixels).
    const char* widthOf;
    // Pixels added to the width of widthOf; an empty widthOf gets 300 more, a rectangle wide
    // enough for any case.
    int extra;
    int lines;
    const char* widest; // the rectangle's new width is this text's width
};

TEST(CanvasText, CalcRectMeasuresWrappedTextWithoutDrawing)
{
    const std::vector<WrapCase> cases = {
        {"fits on one line", "aaa bbb ccc", text::kWordBreak, "aaa bbb ccc", 0, 1, "aaa bbb ccc"},
        {"breaks at the last space that fits", "bbb bbb bbb", text::kWordBreak, "bbb bbb", 0, 2, "bbb bbb"},
        {"one pixel less moves a word down", "bbb bbb bbb", text::kWordBreak, "bbb bbb", -1, 3, "bbb"},
        {"spaces at a break belong to no line", "aaa     aa", text::kWordBreak, "aaa", 2, 2, "aaa"},
        {"line feeds break without kWordBreak", "one\ntwo\r\nthree", text::kLeft, "", 0, 3, "three"},
        {"kSingleLine ignores line feeds", "one\ntwo", text::kSingleLine | text::kWordBreak, "", 0, 1,
         "onetwo"},
        {"without kWordBreak a long line stays whole", "aaa bbb ccc", text::kLeft, "aaa", 0, 1,
         "aaa bbb ccc"},
        {"end ellipsis shortens a long line", "aaaa bbbb cccc", text::kSingleLine | text::kEndEllipsis,
         "aaaa b...", 0, 1, "aaaa b..."},
        {"end ellipsis drops spaces before the dots", "aaaa bbbb cccc",
         text::kSingleLine | text::kEndEllipsis, "aaaa ...", 0, 1, "aaaa..."},
    };
    Canvas canvas(300, 100);
    for (const WrapCase& test : cases) {
        SCOPED_TRACE(test.label);
        const int width = canvas.textWidth(test.widthOf, kFont) + test.extra + (*test.widthOf ? 0 : 300);
        // The rectangle starts one pixel high: kCalcRect must set bottom to 9 + 15 * lines and
        // right to 7 plus the widest line's width, e.g. "bbb bbb bbb" at the width of "bbb bbb"
        // gives two lines, the wider one "bbb bbb".
        Rect rect{7, 9, 7 + width, 10};
        cleared(canvas, kWhite);
        EXPECT_EQ(canvas.drawText(test.text, rect, test.flags | text::kCalcRect, kBlack, kFont),
                  15 * test.lines);
        EXPECT_EQ(rect.bottom, 9 + 15 * test.lines);
        EXPECT_EQ(rect.right, 7 + canvas.textWidth(test.widest, kFont));
        EXPECT_TRUE(inkBox(canvas, kWhite).empty()) << "kCalcRect drew something";
    }
}

TEST(CanvasText, LongWordIsCutWhereItStopsFitting)
{
    Canvas canvas(300, 200);
    const std::u32string word = U"Supercalifragilisticexpialidocious";
    const int width = 40;
    // The lines that fitCharacters says fit, one after another.
    int lines = 0;
    // Counts the lines by fitting from each line's first character; max(1, ...) moves on by one
    // character when not even one fits, matching drawText's rule of at least one character per
    // line.
    for (std::size_t start = 0; start < word.size(); ++lines)
        start +=
            std::max(1, canvas.fitCharacters(std::u32string_view(word).substr(start), width, kFont, nullptr));
    ASSERT_GT(lines, 3);

    Rect rect{0, 0, width, 0};
    canvas.drawText("Supercalifragilisticexpialidocious", rect, text::kWordBreak | text::kCalcRect, kBlack,
                    kFont);
    // drawText must cut the word where fitCharacters does and never make a line wider than 40
    // pixels.
    EXPECT_EQ(rect.bottom, 15 * lines);
    EXPECT_LE(rect.right, width);

    // Narrower than one character: still one character per line.
    Rect narrow{0, 0, 1, 0};
    canvas.drawText("abc", narrow, text::kWordBreak | text::kCalcRect, kBlack, kFont);
    // A rectangle 1 pixel wide gives each of the three characters its own line: 3 * 15 = 45.
    EXPECT_EQ(narrow.bottom, 45);
}

TEST(CanvasText, EllipsisKeepsInkInsideAndClippingCutsTheRest)
{
    const char* longText = "Hello quick brown fox jumps over the lazy dog";
    // The 60-pixel-wide rectangle is far narrower than the text, so it overflows unless clipped or
    // ellipsised.
    const Rect rect{10, 5, 70, 25};
    struct Case
    {
        const char* label;
        unsigned flags;
        bool inkPastRight;
    };
    const std::vector<Case> cases = {
        {"unclipped, no ellipsis", text::kSingleLine | text::kNoClip, true},
        {"unclipped, ellipsis", text::kSingleLine | text::kNoClip | text::kEndEllipsis, false},
        {"clipped", text::kSingleLine, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        Canvas canvas(200, 30);
        Rect r = rect;
        cleared(canvas, kWhite).drawText(longText, r, test.flags, kBlack, kFont);
        const Rect ink = inkBox(canvas, kWhite);
        ASSERT_FALSE(ink.empty());
        // Only the unclipped line without an ellipsis may put ink past the rectangle's right edge;
        // with an ellipsis the line itself is shortened, and without kNoClip the rest is cut off.
        EXPECT_EQ(ink.right > rect.right, test.inkPastRight) << "ink ends at " << ink.right;
        EXPECT_GE(ink.left, rect.left);
    }
}

} // namespace
