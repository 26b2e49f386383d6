#include "platform/Canvas.h"

#include "base/TextUtils.h"

#include "platform/FittedFontSizes.h"
#include "platform/Image.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

// The back buffer is CAIRO_FORMAT_RGB24: one 32-bit word per pixel holding 0x00RRGGBB in native
// byte order (SDL_PIXELFORMAT_XRGB8888), rows cairo_image_surface_get_stride() bytes apart. It is
// opaque, as a handset screen is; nothing reads its top byte.

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kZeroWidthSpace = 0x200B;
// Below this (Latin, Latin-1 and Latin Extended) every character is one glyph whose advance does
// not depend on its neighbours once kerning and ligatures are off, so advances can be cached and
// summed; text with anything else is measured by shaping it whole.
constexpr char32_t kCachedLimit = 0x250;
constexpr char32_t kSoftHyphen = 0xAD;
constexpr std::u32string_view kEllipsis = U"...";
// The handset drew text without kerning or ligatures; with them off, the width of a prefix is the
// sum of its characters' advances, which is what word wrapping relies on.
constexpr const char* kFontFeatures = "-kern,-liga,-clig,-calt";
constexpr int kSizeSteps = FittedFontSizes::kSizeSteps;

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

bool hasOwnAdvance(char32_t c)
{
    return c < kCachedLimit && c != kSoftHyphen;
}

// Control characters become zero-width spaces rather than disappearing, so that Pango's text keeps
// one character for each of ours and per-character widths map back one to one.
void appendForPango(char32_t c, std::string& out)
{
    if (isControl(c))
        c = kZeroWidthSpace;
    else if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
        c = kReplacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

Rect intersect(const Rect& a, const Rect& b)
{
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    return r.empty() ? Rect{} : r;
}

void setSource(cairo_t* cr, Color color)
{
    cairo_set_source_rgb(cr, color.r / 255.0, color.g / 255.0, color.b / 255.0);
}

void fillArea(cairo_t* cr, const Rect& rect, Color color)
{
    if (rect.empty())
        return;
    setSource(cr, color);
    cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
    cairo_fill(cr);
}

void roundedPath(cairo_t* cr, const Rect& rect, double rx, double ry)
{
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
        return;
    }
    const double pi = 3.14159265358979323846;
    const auto corner = [&](double cx, double cy, double from, double to) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, from, to);
        cairo_restore(cr);
    };
    cairo_new_sub_path(cr);
    corner(rect.right - rx, rect.top + ry, -pi / 2, 0);
    corner(rect.right - rx, rect.bottom - ry, 0, pi / 2);
    corner(rect.left + rx, rect.bottom - ry, pi / 2, pi);
    corner(rect.left + rx, rect.top + ry, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

// Calls put(destination word, source RGBA) for every pixel of dest inside clip, sampling the
// image nearest-neighbour at each destination pixel's centre, so no two source colours ever mix.
template <typename Put>
void stretchPixels(cairo_surface_t* surface, const Rect& clip, const Image& image, const Rect& dest, Put put)
{
    const int imageWidth = image.width();
    const int imageHeight = image.height();
    const Rect area = intersect(dest, clip);
    if (area.empty() || imageWidth <= 0 || imageHeight <= 0)
        return;
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const std::int64_t destWidth = dest.width();
    const std::int64_t destHeight = dest.height();
    for (int y = area.top; y < area.bottom; ++y) {
        const auto sy =
            static_cast<int>((2 * std::int64_t(y - dest.top) + 1) * imageHeight / (2 * destHeight));
        const std::uint8_t* row = image.pixels() + std::size_t(sy) * image.stride();
        auto* out = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
        for (int x = area.left; x < area.right; ++x) {
            const auto sx =
                static_cast<int>((2 * std::int64_t(x - dest.left) + 1) * imageWidth / (2 * destWidth));
            put(out[x], row + 4 * sx);
        }
    }
    cairo_surface_mark_dirty_rectangle(surface, area.left, area.top, area.width(), area.height());
}

std::uint32_t packed(const std::uint8_t* rgba)
{
    return (std::uint32_t(rgba[0]) << 16) | (std::uint32_t(rgba[1]) << 8) | rgba[2];
}

} // namespace

struct Canvas::Fonts
{
    // One font of the face at one cell height and weight, with the layout that measures and draws it.
    struct Face
    {
        Font font;
        PangoFontDescription* description = nullptr;
        PangoLayout* layout = nullptr;
        TextMetrics metrics;
        std::string family;
        int ellipsisWidth = 0;
        // Advances of the code points below kCachedLimit in pixels, -1 until first needed.
        std::array<std::int16_t, kCachedLimit> advances;

        ~Face()
        {
            if (layout)
                g_object_unref(layout);
            if (description)
                pango_font_description_free(description);
        }
    };

    // A line of drawText: characters [begin, end) of text, then "..." when ellipsis is set.
    struct Line
    {
        std::size_t begin = 0;
        std::size_t end = 0;
        int width = 0;
        bool ellipsis = false;
    };

    explicit Fonts(std::string faceName);
    ~Fonts();

    Face& face(const Font& font);
    // extents[i] = width of the first i characters of text (extents[0] = 0).
    void measure(Face& face, std::u32string_view text, std::vector<int>& extents);
    // Splits text (already decoded) into lines for drawText.
    void layoutLines(Face& face, int width, unsigned flags);
    void drawLine(cairo_t* cr, Face& face, const Line& line, int x, int y);

    // A line drawn recently, kept shaped: a repaint draws the same lines again, and shaping them
    // costs more than drawing them.
    struct ShapedLine
    {
        const Face* face = nullptr;
        std::string text;
        PangoLayout* layout = nullptr;
        std::uint64_t lastUse = 0;
    };
    static constexpr std::size_t kShapedLines = 64;

    PangoContext* context = nullptr;
    PangoAttrList* attributes = nullptr;
    std::string faceName;
    std::vector<std::unique_ptr<Face>> faces;
    std::vector<ShapedLine> shapedLines;
    std::uint64_t useCount = 0;

    // Reused by every call, so that drawing text allocates nothing of ours once warmed up.
    std::u32string text;
    std::string utf8;
    std::vector<int> extents;
    std::vector<int> runWidths;
    std::vector<int> logicalWidths;
    std::vector<Line> lines;

private:
    PangoLayout* layoutFor(Face& face, const std::string& line);
    int advance(Face& face, char32_t c);
    void measureShaped(Face& face, std::u32string_view text, std::vector<int>& extents);
    void addParagraph(Face& face, std::size_t begin, std::size_t end, int width, bool wrap, bool ellipsis);
    void addLine(Face& face, std::size_t paragraph, std::size_t start, std::size_t end, int width,
                 bool ellipsis);
};

namespace {

// Ascent and descent in whole pixels of the font description at its current size.
bool loadedMetrics(PangoContext* context, const PangoFontDescription* description, int* ascent, int* descent)
{
    PangoFont* font = pango_context_load_font(context, description);
    if (!font)
        return false;
    PangoFontMetrics* metrics = pango_font_get_metrics(font, nullptr);
    *ascent = PANGO_PIXELS(pango_font_metrics_get_ascent(metrics));
    *descent = PANGO_PIXELS(pango_font_metrics_get_descent(metrics));
    pango_font_metrics_unref(metrics);
    g_object_unref(font);
    return true;
}

int cellHeightAt(PangoContext* context, PangoFontDescription* description, int sixteenths)
{
    pango_font_description_set_absolute_size(description, double(sixteenths) * PANGO_SCALE / kSizeSteps);
    int ascent = 0;
    int descent = 0;
    return loadedMetrics(context, description, &ascent, &descent) ? ascent + descent : 0;
}

// fontconfig names a font file by several families ("DejaVu Sans" and "DejaVu Sans Condensed" for
// the same file); the face asked for counts as resolved when it is one of them.
std::string familyOf(PangoFont* font, const std::string& wanted)
{
    if (PANGO_IS_FC_FONT(font)) {
        FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(font));
        FcChar8* name = nullptr;
        for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
            if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(wanted.c_str())) == 0)
                return reinterpret_cast<const char*>(name);
        }
    }
    PangoFontDescription* described = pango_font_describe(font);
    const char* family = pango_font_description_get_family(described);
    std::string result = family ? family : "";
    pango_font_description_free(described);
    return result;
}

} // namespace

Canvas::Fonts::Fonts(std::string name) : faceName(std::move(name))
{
    context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    // Whole-pixel metrics and advances: a line's width is then exactly the sum of its characters'.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, TRUE);
    attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_font_features_new(kFontFeatures));
}

Canvas::Fonts::~Fonts()
{
    for (ShapedLine& line : shapedLines)
        g_object_unref(line.layout);
    faces.clear();
    pango_attr_list_unref(attributes);
    g_object_unref(context);
}

// The handset asks for a cell height (ascent + descent), not an em size: the size chosen is the
// largest whose whole-pixel ascent + descent does not exceed it (12.6875 px for a 15 px cell of
// DejaVu Sans Condensed, whose ascent is then 12 and descent 3). The line height is always the
// cell height asked for.
Canvas::Fonts::Face& Canvas::Fonts::face(const Font& font)
{
    for (auto& existing : faces) {
        if (existing->font == font)
            return *existing;
    }
    auto created = std::make_unique<Face>();
    Face& f = *created;
    f.font = font;
    f.advances.fill(-1);
    const int cellHeight = std::max(1, font.cellHeight);
    f.description = pango_font_description_new();
    pango_font_description_set_family(f.description, faceName.c_str());
    pango_font_description_set_weight(f.description, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);

    const int size = FittedFontSizes::find(faceName, cellHeight, font.bold, [&](int sixteenths) {
        return cellHeightAt(context, f.description, sixteenths);
    });
    pango_font_description_set_absolute_size(f.description, double(size) * PANGO_SCALE / kSizeSteps);

    f.metrics.height = cellHeight;
    f.metrics.ascent = cellHeight * 4 / 5;
    if (PangoFont* loaded = pango_context_load_font(context, f.description)) {
        PangoFontMetrics* metrics = pango_font_get_metrics(loaded, nullptr);
        f.metrics.ascent = PANGO_PIXELS(pango_font_metrics_get_ascent(metrics));
        f.metrics.averageCharWidth = PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(metrics));
        pango_font_metrics_unref(metrics);
        f.family = familyOf(loaded, faceName);
        g_object_unref(loaded);
    }
    f.metrics.ascent = std::clamp(f.metrics.ascent, 0, cellHeight);
    f.metrics.descent = cellHeight - f.metrics.ascent;

    f.layout = pango_layout_new(context);
    pango_layout_set_font_description(f.layout, f.description);
    pango_layout_set_attributes(f.layout, attributes);
    pango_layout_set_single_paragraph_mode(f.layout, TRUE);

    std::vector<int> ellipsis;
    measure(f, kEllipsis, ellipsis);
    f.ellipsisWidth = ellipsis.back();

    faces.push_back(std::move(created));
    return f;
}

int Canvas::Fonts::advance(Face& face, char32_t c)
{
    if (isControl(c))
        return 0;
    std::int16_t& cached = face.advances[c];
    if (cached < 0) {
        utf8.clear();
        appendForPango(c, utf8);
        pango_layout_set_text(face.layout, utf8.data(), static_cast<int>(utf8.size()));
        PangoRectangle logical;
        pango_layout_get_extents(face.layout, nullptr, &logical);
        cached = static_cast<std::int16_t>(std::max(0, PANGO_PIXELS(logical.width)));
    }
    return cached;
}

void Canvas::Fonts::measure(Face& face, std::u32string_view chars, std::vector<int>& out)
{
    out.resize(chars.size() + 1);
    out[0] = 0;
    if (!std::all_of(chars.begin(), chars.end(), hasOwnAdvance)) {
        measureShaped(face, chars, out);
        return;
    }
    for (std::size_t i = 0; i < chars.size(); ++i)
        out[i + 1] = out[i] + advance(face, chars[i]);
}

// Text beyond the cached range (other scripts, combining marks) is shaped as a whole; a cluster of
// several characters shares its width among them, as Pango reports it.
void Canvas::Fonts::measureShaped(Face& face, std::u32string_view chars, std::vector<int>& out)
{
    utf8.clear();
    for (char32_t c : chars)
        appendForPango(c, utf8);
    pango_layout_set_text(face.layout, utf8.data(), static_cast<int>(utf8.size()));
    logicalWidths.assign(chars.size(), 0);
    const char* base = pango_layout_get_text(face.layout);
    PangoLayoutLine* line = pango_layout_get_line_readonly(face.layout, 0);
    for (GSList* run = line ? line->runs : nullptr; run; run = run->next) {
        auto* glyphs = static_cast<PangoGlyphItem*>(run->data);
        const auto first =
            static_cast<std::size_t>(g_utf8_pointer_to_offset(base, base + glyphs->item->offset));
        runWidths.resize(static_cast<std::size_t>(glyphs->item->num_chars));
        pango_glyph_item_get_logical_widths(glyphs, base, runWidths.data());
        for (std::size_t i = 0; i < runWidths.size() && first + i < logicalWidths.size(); ++i)
            logicalWidths[first + i] = runWidths[i];
    }
    int sum = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        sum += logicalWidths[i];
        out[i + 1] = std::max(out[i], PANGO_PIXELS(sum));
    }
}

void Canvas::Fonts::layoutLines(Face& face, int width, unsigned flags)
{
    lines.clear();
    if (text.empty())
        return;
    const bool singleLine = flags & text::kSingleLine;
    const bool wrap = (flags & text::kWordBreak) && !singleLine;
    const bool ellipsis = flags & text::kEndEllipsis;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.size();
        if (!singleLine) {
            end = start;
            while (end < text.size() && text[end] != U'\n' && text[end] != U'\r')
                ++end;
        }
        addParagraph(face, start, end, width, wrap, ellipsis);
        if (end >= text.size())
            break;
        start = end + ((text[end] == U'\r' && end + 1 < text.size() && text[end + 1] == U'\n') ? 2 : 1);
    }
}

// Word breaking as DrawText does it: lines break after spaces, the spaces at a break belong to
// neither line, and a word wider than the rectangle is cut where it stops fitting (always at least
// one character per line).
void Canvas::Fonts::addParagraph(Face& face, std::size_t begin, std::size_t end, int width, bool wrap,
                                 bool ellipsis)
{
    const std::u32string_view paragraph(text.data() + begin, end - begin);
    measure(face, paragraph, extents);
    const std::size_t length = paragraph.size();
    if (!wrap) {
        addLine(face, begin, 0, length, width, ellipsis);
        return;
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t fit = start;
        while (fit < length && extents[fit + 1] - extents[start] <= width)
            ++fit;
        if (fit == length) {
            addLine(face, begin, start, length, width, ellipsis);
            return;
        }
        std::size_t cut = fit;
        if (paragraph[fit] != U' ') {
            cut = 0;
            for (std::size_t j = fit; j > start; --j) {
                if (paragraph[j - 1] == U' ') {
                    cut = j;
                    break;
                }
            }
            if (cut == 0)
                cut = std::max(fit, start + 1);
        }
        std::size_t lineEnd = cut;
        while (lineEnd > start && paragraph[lineEnd - 1] == U' ')
            --lineEnd;
        addLine(face, begin, start, lineEnd, width, ellipsis);
        std::size_t next = cut;
        while (next < length && paragraph[next] == U' ')
            ++next;
        if (next >= length)
            return;
        start = next;
    }
}

// [start, end) of the paragraph that begins at text[paragraph]; extents holds that paragraph's.
void Canvas::Fonts::addLine(Face& face, std::size_t paragraph, std::size_t start, std::size_t end, int width,
                            bool ellipsis)
{
    Line line{paragraph + start, paragraph + end, extents[end] - extents[start], false};
    if (ellipsis && line.width > width) {
        std::size_t keep = start;
        while (keep < end && extents[keep + 1] - extents[start] + face.ellipsisWidth <= width)
            ++keep;
        while (keep > start && text[paragraph + keep - 1] == U' ')
            --keep;
        line.end = paragraph + keep;
        line.width = extents[keep] - extents[start] + face.ellipsisWidth;
        line.ellipsis = true;
    }
    lines.push_back(line);
}

// The layout of a line in the shaped-line cache; a miss reuses the least recently used one.
PangoLayout* Canvas::Fonts::layoutFor(Face& face, const std::string& line)
{
    ++useCount;
    ShapedLine* slot = nullptr;
    for (ShapedLine& shaped : shapedLines) {
        if (shaped.face == &face && shaped.text == line) {
            shaped.lastUse = useCount;
            return shaped.layout;
        }
        if (!slot || shaped.lastUse < slot->lastUse)
            slot = &shaped;
    }
    if (shapedLines.size() < kShapedLines) {
        slot = &shapedLines.emplace_back();
        slot->layout = pango_layout_new(context);
        pango_layout_set_attributes(slot->layout, attributes);
        pango_layout_set_single_paragraph_mode(slot->layout, TRUE);
    }
    if (slot->face != &face) {
        pango_layout_set_font_description(slot->layout, face.description);
        slot->face = &face;
    }
    slot->text = line;
    slot->lastUse = useCount;
    pango_layout_set_text(slot->layout, line.data(), static_cast<int>(line.size()));
    return slot->layout;
}

void Canvas::Fonts::drawLine(cairo_t* cr, Face& face, const Line& line, int x, int y)
{
    if (line.begin == line.end && !line.ellipsis)
        return;
    utf8.clear();
    for (std::size_t i = line.begin; i < line.end; ++i)
        appendForPango(text[i], utf8);
    if (line.ellipsis) {
        for (char32_t c : kEllipsis)
            appendForPango(c, utf8);
    }
    PangoLayout* layout = layoutFor(face, utf8);
    cairo_move_to(cr, x, y + face.metrics.ascent);
    pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(layout, 0));
}

Canvas::Canvas(int width, int height, std::string face)
    : m_strFace(std::move(face)), m_pFonts(std::make_unique<Fonts>(m_strFace))
{
    recreate(std::max(0, width), std::max(0, height));
}

Canvas::~Canvas()
{
    m_pFonts.reset();
    cairo_destroy(m_cr);
    cairo_surface_destroy(m_surface);
}

int Canvas::width() const
{
    return cairo_image_surface_get_width(m_surface);
}

int Canvas::height() const
{
    return cairo_image_surface_get_height(m_surface);
}

void Canvas::ensureSize(int newWidth, int newHeight)
{
    if (newWidth <= width() && newHeight <= height())
        return;
    recreate(std::max(newWidth, width()), std::max(newHeight, height()));
}

// A new surface starts black; the old one's pixels are copied over and the clip set again.
void Canvas::recreate(int newWidth, int newHeight)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, newWidth, newHeight);
    cairo_t* cr = cairo_create(surface);
    if (m_surface) {
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, m_surface, 0, 0);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
    }
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    m_surface = surface;
    m_cr = cr;
    if (m_bClipped)
        setClip(m_clip);
}

void Canvas::fillRect(const Rect& rect, Color color)
{
    fillArea(m_cr, rect, color);
}

void Canvas::rectangle(const Rect& rect, Color pen, Color fill)
{
    if (rect.empty())
        return;
    fillArea(m_cr, rect, pen);
    fillArea(m_cr, Rect{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1}, fill);
}

void Canvas::roundRect(const Rect& rect, int cornerWidth, int cornerHeight, Color pen, Color fill)
{
    if (rect.empty())
        return;
    const double rx = std::min(cornerWidth, rect.width()) / 2.0;
    const double ry = std::min(cornerHeight, rect.height()) / 2.0;
    setSource(m_cr, pen);
    roundedPath(m_cr, rect, rx, ry);
    cairo_fill(m_cr);
    const Rect inner{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
    if (inner.empty())
        return;
    setSource(m_cr, fill);
    roundedPath(m_cr, inner, rx - 1, ry - 1);
    cairo_fill(m_cr);
}

void Canvas::line(int x1, int y1, int x2, int y2, Color color)
{
    if (x1 == x2 && y1 == y2)
        return;
    setSource(m_cr, color);
    if (y1 == y2) {
        const int left = x1 < x2 ? x1 : x2 + 1;
        cairo_rectangle(m_cr, left, y1, std::abs(x2 - x1), 1);
    } else if (x1 == x2) {
        const int top = y1 < y2 ? y1 : y2 + 1;
        cairo_rectangle(m_cr, x1, top, 1, std::abs(y2 - y1));
    } else {
        // Bresenham, leaving out the end point as LineTo does.
        const int dx = std::abs(x2 - x1);
        const int dy = -std::abs(y2 - y1);
        const int stepX = x1 < x2 ? 1 : -1;
        const int stepY = y1 < y2 ? 1 : -1;
        int error = dx + dy;
        int x = x1;
        int y = y1;
        while (x != x2 || y != y2) {
            cairo_rectangle(m_cr, x, y, 1, 1);
            const int twice = 2 * error;
            if (twice >= dy) {
                error += dy;
                x += stepX;
            }
            if (twice <= dx) {
                error += dx;
                y += stepY;
            }
        }
    }
    cairo_fill(m_cr);
}

namespace {

Rect clipOf(const Canvas& canvas, bool clipped, const Rect& clip)
{
    const Rect bounds{0, 0, canvas.width(), canvas.height()};
    return clipped ? intersect(bounds, clip) : bounds;
}

} // namespace

// A plain copy of the colours: as with BitBlt, the image's alpha is not looked at.
void Canvas::drawImage(const Image& image, int x, int y)
{
    const Rect dest{x, y, x + image.width(), y + image.height()};
    stretchPixels(m_surface, clipOf(*this, m_bClipped, m_clip), image, dest,
                  [](std::uint32_t& out, const std::uint8_t* in) { out = packed(in); });
}

// Fully transparent pixels are left out too, so that artwork saved with an alpha channel needs no
// key colour painted into it.
void Canvas::drawImageKeyed(const Image& image, const Rect& dest)
{
    stretchPixels(m_surface, clipOf(*this, m_bClipped, m_clip), image, dest,
                  [](std::uint32_t& out, const std::uint8_t* in) {
                      const bool key = in[0] == kTransparentKey.r && in[1] == kTransparentKey.g &&
                                       in[2] == kTransparentKey.b;
                      if (!key && in[3] != 0)
                          out = packed(in);
                  });
}

// The image's own alpha is ignored, as AlphaBlend does without per-pixel alpha.
void Canvas::blendImage(const Image& image, const Rect& dest, std::uint8_t alpha)
{
    if (alpha == 0 || dest.empty())
        return;
    if (image.width() == 1 && image.height() == 1) {
        // Dimming the whole screen stretches one pixel over it; Cairo fills that much faster.
        const std::uint8_t* p = image.pixels();
        cairo_set_source_rgba(m_cr, p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, alpha / 255.0);
        cairo_rectangle(m_cr, dest.left, dest.top, dest.width(), dest.height());
        cairo_fill(m_cr);
        return;
    }
    const unsigned a = alpha;
    stretchPixels(m_surface, clipOf(*this, m_bClipped, m_clip), image, dest,
                  [a](std::uint32_t& out, const std::uint8_t* in) {
                      const auto mix = [a](unsigned source, unsigned dest) {
                          return (source * a + dest * (255 - a) + 127) / 255;
                      };
                      out = (mix(in[0], (out >> 16) & 0xFF) << 16) | (mix(in[1], (out >> 8) & 0xFF) << 8) |
                            mix(in[2], out & 0xFF);
                  });
}

void Canvas::copyFrom(const Canvas& source, const Rect& from, int x, int y)
{
    const Rect part = intersect(from, Rect{0, 0, source.width(), source.height()});
    if (part.empty())
        return;
    x += part.left - from.left;
    y += part.top - from.top;
    cairo_surface_t* pixels = source.m_surface;
    int originX = x - part.left;
    int originY = y - part.top;
    // Cairo does not promise an overlapping copy within one surface, so that goes through a copy.
    cairo_surface_t* copy = nullptr;
    if (&source == this) {
        copy = cairo_image_surface_create(CAIRO_FORMAT_RGB24, part.width(), part.height());
        cairo_t* cr = cairo_create(copy);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, m_surface, -part.left, -part.top);
        cairo_paint(cr);
        cairo_destroy(cr);
        pixels = copy;
        originX = x;
        originY = y;
    }
    cairo_save(m_cr);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(m_cr, pixels, originX, originY);
    cairo_rectangle(m_cr, x, y, part.width(), part.height());
    cairo_fill(m_cr);
    cairo_restore(m_cr);
    if (copy)
        cairo_surface_destroy(copy);
}

int Canvas::drawText(std::string_view utf8, Rect& rect, unsigned flags, Color color, const Font& font)
{
    Fonts& fonts = *m_pFonts;
    Fonts::Face& face = fonts.face(font);
    toCodePoints(utf8, fonts.text);
    fonts.layoutLines(face, rect.width(), flags);
    const int lineHeight = face.metrics.height;
    const int blockHeight = static_cast<int>(fonts.lines.size()) * lineHeight;
    if (flags & text::kCalcRect) {
        int widest = 0;
        for (const Fonts::Line& line : fonts.lines)
            widest = std::max(widest, line.width);
        rect.right = rect.left + widest;
        rect.bottom = rect.top + blockHeight;
        return blockHeight;
    }
    if (fonts.lines.empty())
        return 0;
    // DrawText honours kVCenter and kBottom for a single line only; here they place the whole
    // block, which is the same for one line.
    int y = rect.top;
    if (flags & text::kBottom)
        y = rect.bottom - blockHeight;
    else if (flags & text::kVCenter)
        y = rect.top + (rect.height() - blockHeight) / 2;

    const bool clipped = !(flags & text::kNoClip);
    Rect visible = clipOf(*this, m_bClipped, m_clip);
    if (clipped) {
        visible = intersect(visible, rect);
        if (visible.empty())
            return blockHeight;
        cairo_save(m_cr);
        cairo_rectangle(m_cr, rect.left, rect.top, rect.width(), rect.height());
        cairo_clip(m_cr);
    }
    setSource(m_cr, color);
    for (const Fonts::Line& line : fonts.lines) {
        if (y + lineHeight > visible.top && y < visible.bottom) {
            int x = rect.left;
            if (flags & text::kCenter)
                x = rect.left + (rect.width() - line.width) / 2;
            else if (flags & text::kRight)
                x = rect.right - line.width;
            fonts.drawLine(m_cr, face, line, x, y);
        }
        y += lineHeight;
    }
    if (clipped)
        cairo_restore(m_cr);
    return blockHeight;
}

int Canvas::textWidth(std::string_view utf8, const Font& font)
{
    Fonts& fonts = *m_pFonts;
    Fonts::Face& face = fonts.face(font);
    toCodePoints(utf8, fonts.text);
    fonts.measure(face, fonts.text, fonts.extents);
    return fonts.extents.back();
}

int Canvas::fitCharacters(std::u32string_view chars, int maxWidth, const Font& font,
                          std::vector<int>* extents)
{
    Fonts& fonts = *m_pFonts;
    Fonts::Face& face = fonts.face(font);
    fonts.measure(face, chars, fonts.extents);
    if (extents)
        extents->assign(fonts.extents.begin() + 1, fonts.extents.end());
    int fit = 0;
    while (static_cast<std::size_t>(fit) < chars.size() && fonts.extents[fit + 1] <= maxWidth)
        ++fit;
    return fit;
}

TextMetrics Canvas::metrics(const Font& font)
{
    return m_pFonts->face(font).metrics;
}

std::string Canvas::resolvedFamily(const Font& font)
{
    return m_pFonts->face(font).family;
}

void Canvas::setClip(const Rect& rect)
{
    m_clip = rect.empty() ? Rect{} : rect;
    m_bClipped = true;
    cairo_reset_clip(m_cr);
    cairo_rectangle(m_cr, m_clip.left, m_clip.top, m_clip.width(), m_clip.height());
    cairo_clip(m_cr);
}

void Canvas::resetClip()
{
    m_bClipped = false;
    m_clip = Rect{};
    cairo_reset_clip(m_cr);
}

cairo_surface_t* Canvas::surface() const
{
    return m_surface;
}

std::uint32_t Canvas::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width() || y >= height())
        return 0;
    cairo_surface_flush(m_surface);
    const unsigned char* row =
        cairo_image_surface_get_data(m_surface) + std::size_t(y) * cairo_image_surface_get_stride(m_surface);
    return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
}

bool Canvas::writePng(const std::string& path) const
{
    return cairo_surface_write_to_png(m_surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

} // namespace platform
