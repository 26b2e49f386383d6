#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace platform {

class Image;

// A rectangle with inclusive left/top and exclusive right/bottom, as the handset's RECT.
struct Rect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool operator==(const Rect&) const = default;
};

struct Color
{
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Color&) const = default;
};

// Images drawn with drawImageKeyed leave this colour out.
constexpr Color kTransparentKey{255, 0, 240};

// A font of the standard face; cellHeight is the line height in pixels (the handset's cell height).
struct Font
{
    int cellHeight = 15;
    bool bold = false;
    bool operator==(const Font&) const = default;
};

struct TextMetrics
{
    int height = 0; // cell height: ascent + descent
    int ascent = 0;
    int descent = 0;
    int averageCharWidth = 0;
};

// DrawText flags, with the handset's values so that a screen reads as its description does.
namespace text {
constexpr unsigned kLeft = 0x0000;
constexpr unsigned kCenter = 0x0001;
constexpr unsigned kRight = 0x0002;
constexpr unsigned kVCenter = 0x0004;
constexpr unsigned kBottom = 0x0008;
constexpr unsigned kWordBreak = 0x0010;
constexpr unsigned kSingleLine = 0x0020;
constexpr unsigned kNoClip = 0x0100;
constexpr unsigned kCalcRect = 0x0400;
constexpr unsigned kNoPrefix = 0x0800;
constexpr unsigned kEndEllipsis = 0x8000;
} // namespace text

// The back buffer: one Cairo image surface that every screen draws into, copied to the window in
// one blit. Text goes through Pango with the configured face (DejaVu Sans Condensed stands in for
// the handset's condensed face). Coordinates are pixels from the top-left corner; everything is
// drawn without antialiasing of shapes so that edges land on whole pixels as on the handset.
class Canvas
{
public:
    // face: the font family to ask fontconfig for.
    Canvas(int width, int height, std::string face = "DejaVu Sans Condensed");
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int width() const;
    int height() const;
    // Grows the buffer to at least this size, keeping what is drawn; never shrinks.
    void ensureSize(int width, int height);

    // FillRect.
    void fillRect(const Rect& rect, Color color);
    // Rectangle: a 1-pixel outline in pen colour, the inside filled with fill.
    void rectangle(const Rect& rect, Color pen, Color fill);
    // RoundRect with ellipse corners of cornerWidth × cornerHeight, outline pen, inside fill.
    void roundRect(const Rect& rect, int cornerWidth, int cornerHeight, Color pen, Color fill);
    // A 1-pixel line from (x1, y1) up to but not including (x2, y2).
    void line(int x1, int y1, int x2, int y2, Color color);

    // BitBlt source copy of the whole image with its top-left at (x, y).
    void drawImage(const Image& image, int x, int y);
    // TransparentImage: the image scaled to dest, pixels of kTransparentKey left out.
    void drawImageKeyed(const Image& image, const Rect& dest);
    // AlphaBlend with constant source alpha (0..255): the image stretched over dest.
    void blendImage(const Image& image, const Rect& dest, std::uint8_t alpha);
    // Copies a region of another canvas (e.g. a saved screen) to (x, y).
    void copyFrom(const Canvas& source, const Rect& from, int x, int y);

    // DrawText of UTF-8 text in rect with the flags above. With kCalcRect nothing is drawn and the
    // rectangle's right and bottom are set to what the text needs. Returns the text's height.
    int drawText(std::string_view utf8, Rect& rect, unsigned flags, Color color, const Font& font);
    // Width and height of one line of text.
    int textWidth(std::string_view utf8, const Font& font);
    // GetTextExtentExPoint: how many characters (code points) from the start fit in maxWidth, and
    // the width of each prefix (extents[i] = width of the first i + 1 characters).
    int fitCharacters(std::u32string_view text, int maxWidth, const Font& font, std::vector<int>* extents);
    TextMetrics metrics(const Font& font);
    // The family Pango actually resolved for the face (to detect a silent fallback).
    std::string resolvedFamily(const Font& font);

    // Drawing is limited to rect until resetClip.
    void setClip(const Rect& rect);
    void resetClip();

    // For the window back end and tests.
    cairo_surface_t* surface() const;
    // 0xRRGGBB of one pixel.
    std::uint32_t pixel(int x, int y) const;
    bool writePng(const std::string& path) const;

private:
    struct Fonts;
    void recreate(int width, int height);

    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_cr = nullptr;
    std::string m_strFace;
    std::unique_ptr<Fonts> m_pFonts;
    // setClip's rectangle, for the drawing done on pixels directly (images).
    Rect m_clip;
    bool m_bClipped = false;
};

} // namespace platform
