// Draws the client's artwork (soft-key labels, navigation pad, slide card, spinner, splash, word mark,
// application icon) and writes it under the resources folder given on the command line:
//
//   make-images RESOURCES_DIR
//
// Everything is drawn from code with fixed font options, so a run on the same system writes the same
// bytes. Images the client draws with the colour key are written as opaque RGB with the key colour
// where nothing is drawn; their antialiased edges are blended against the colour the image sits on,
// never against the key, so no pink fringe survives the keying.

#include <cairo-svg.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Rgb
{
    int r = 0;
    int g = 0;
    int b = 0;
};

constexpr Rgb kKey{255, 0, 240};
constexpr Rgb kScreenBlue{51, 102, 153};
constexpr Rgb kBarGrey{51, 51, 51}; // soft-key bar and navigation pad
constexpr Rgb kCardGrey{204, 204, 204};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kLight{255, 255, 255}; // text and glyphs on the bar and the pad
constexpr Rgb kRing{120, 120, 120};
constexpr Rgb kFrameLine{165, 165, 165};
constexpr Rgb kThumbDown{178, 64, 40};
constexpr Rgb kThumbUpEdge{28, 60, 92};
constexpr Rgb kThumbDownEdge{104, 34, 20};

// The soft-key bar's height; the navigation pad's lower rows sit on the bar.
constexpr int kBarHeight = 22;

constexpr const char* kLabelFace = "DejaVu Sans Condensed";
constexpr double kPi = std::numbers::pi;

struct SurfaceDeleter
{
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter
{
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct GObjectDeleter
{
    void operator()(void* object) const { g_object_unref(object); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectDeleter>;

void setColor(cairo_t* cr, Rgb c, double alpha = 1.0)
{
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}

void fillRect(cairo_t* cr, double x, double y, double w, double h, Rgb c)
{
    setColor(cr, c);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

void roundedRectPath(cairo_t* cr, double x, double y, double w, double h, double radius)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - radius, y + radius, radius, -kPi / 2, 0);
    cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, kPi / 2);
    cairo_arc(cr, x + radius, y + h - radius, radius, kPi / 2, kPi);
    cairo_arc(cr, x + radius, y + radius, radius, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// --- Pictures -------------------------------------------------------------------------------------

using Painter = std::function<void(cairo_t*)>;

// An opaque picture: the background colour everywhere, then whatever paint draws.
SurfacePtr opaque(int width, int height, Rgb background, const Painter& paint)
{
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    ContextPtr cr(cairo_create(surface.get()));
    setColor(cr.get(), background);
    cairo_paint(cr.get());
    paint(cr.get());
    cairo_surface_flush(surface.get());
    return surface;
}

// A colour-keyed picture: paint draws on nothing; every untouched pixel becomes the key colour and
// every touched one is composited over under(y), the colour the picture will be drawn on in that row.
SurfacePtr keyed(int width, int height, const std::function<Rgb(int)>& under, const Painter& paint)
{
    SurfacePtr ink(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    {
        ContextPtr cr(cairo_create(ink.get()));
        paint(cr.get());
    }
    cairo_surface_flush(ink.get());
    SurfacePtr out(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    cairo_surface_flush(out.get());
    const unsigned char* src = cairo_image_surface_get_data(ink.get());
    unsigned char* dst = cairo_image_surface_get_data(out.get());
    const int srcStride = cairo_image_surface_get_stride(ink.get());
    const int dstStride = cairo_image_surface_get_stride(out.get());
    for (int y = 0; y < height; ++y) {
        const Rgb base = under(y);
        const auto* s = reinterpret_cast<const std::uint32_t*>(src + y * srcStride);
        auto* d = reinterpret_cast<std::uint32_t*>(dst + y * dstStride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = s[x];
            const int a = static_cast<int>(p >> 24);
            Rgb c = kKey;
            if (a != 0) {
                // Cairo keeps premultiplied colour: the "over" result is ink + (1 - alpha) * base.
                const auto over = [a](int premultiplied, int background) {
                    return premultiplied + ((255 - a) * background + 127) / 255;
                };
                c = {over((p >> 16) & 0xFF, base.r), over((p >> 8) & 0xFF, base.g), over(p & 0xFF, base.b)};
            }
            d[x] = 0xFF000000u | (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | std::uint32_t(c.b);
        }
    }
    cairo_surface_mark_dirty(out.get());
    return out;
}

std::function<Rgb(int)> plain(Rgb c)
{
    return [c](int) { return c; };
}

// --- Text -----------------------------------------------------------------------------------------

struct TextStyle
{
    const char* face = kLabelFace;
    bool bold = false;
    double pixelSize = 13;
};

LayoutPtr makeLayout(cairo_t* cr, const std::string& text, const TextStyle& style)
{
    LayoutPtr layout(pango_cairo_create_layout(cr));
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    PangoContext* context = pango_layout_get_context(layout.get());
    pango_cairo_context_set_font_options(context, options);
    pango_cairo_context_set_resolution(context, 96);
    cairo_font_options_destroy(options);
    pango_layout_context_changed(layout.get());

    PangoFontDescription* font = pango_font_description_from_string(style.face);
    pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(font, style.pixelSize * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    pango_layout_set_text(layout.get(), text.c_str(), -1);
    return layout;
}

struct TextBox
{
    PangoRectangle ink;
    PangoRectangle logical;
    int baseline; // pixels from the layout's top
};

TextBox measure(PangoLayout* layout)
{
    TextBox box;
    pango_layout_get_pixel_extents(layout, &box.ink, &box.logical);
    box.baseline = pango_layout_get_baseline(layout) / PANGO_SCALE;
    return box;
}

// The largest size, from style.pixelSize down in quarter pixels, at which the text's ink fits
// maxWidth × maxHeight.
double fitSize(cairo_t* cr, const std::string& text, TextStyle style, int maxWidth, int maxHeight)
{
    for (; style.pixelSize > 4; style.pixelSize -= 0.25) {
        const TextBox box = measure(makeLayout(cr, text, style).get());
        if (box.ink.width <= maxWidth && box.ink.height <= maxHeight)
            return style.pixelSize;
    }
    std::fprintf(stderr, "make-images: \"%s\" fits no size in %d x %d\n", text.c_str(), maxWidth, maxHeight);
    std::exit(1);
}

// Draws the text with its ink centred horizontally on cx and its baseline at baselineY.
void drawTextOnBaseline(cairo_t* cr, const std::string& text, const TextStyle& style, double cx,
                        double baselineY, Rgb color)
{
    LayoutPtr layout = makeLayout(cr, text, style);
    const TextBox box = measure(layout.get());
    setColor(cr, color);
    cairo_move_to(cr, std::round(cx - box.ink.width / 2.0) - box.ink.x, baselineY - box.baseline);
    pango_cairo_show_layout(cr, layout.get());
}

// Draws the text with its ink centred in the rectangle.
void drawTextCentred(cairo_t* cr, const std::string& text, const TextStyle& style, double x, double y,
                     double w, double h, Rgb color)
{
    LayoutPtr layout = makeLayout(cr, text, style);
    const TextBox box = measure(layout.get());
    setColor(cr, color);
    cairo_move_to(cr, std::round(x + (w - box.ink.width) / 2.0) - box.ink.x,
                  std::round(y + (h - box.ink.height) / 2.0) - box.ink.y);
    pango_cairo_show_layout(cr, layout.get());
}

// A silent fallback to another face would change every label; refuse to draw with one.
bool labelFaceIsInstalled()
{
    PangoFontMap* map = pango_cairo_font_map_get_default();
    std::unique_ptr<PangoContext, GObjectDeleter> context(pango_font_map_create_context(map));
    for (const bool bold : {false, true}) {
        PangoFontDescription* wanted = pango_font_description_from_string(kLabelFace);
        pango_font_description_set_weight(wanted, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_absolute_size(wanted, 13 * PANGO_SCALE);
        PangoFont* font = pango_font_map_load_font(map, context.get(), wanted);
        pango_font_description_free(wanted);
        if (!font)
            return false;
        PangoFontDescription* got = pango_font_describe(font);
        const std::string family = pango_font_description_get_family(got);
        // Fontconfig files the condensed faces under the family "DejaVu Sans", semi-condensed.
        const bool condensed = pango_font_description_get_stretch(got) < PANGO_STRETCH_NORMAL;
        const bool weightOk = (pango_font_description_get_weight(got) >= PANGO_WEIGHT_BOLD) == bold;
        pango_font_description_free(got);
        g_object_unref(font);
        if (family.rfind("DejaVu Sans", 0) != 0 || !condensed || !weightOk) {
            std::fprintf(stderr, "make-images: \"%s\" resolves to \"%s\"; install fonts-dejavu-extra\n",
                         kLabelFace, family.c_str());
            return false;
        }
    }
    return true;
}

// --- Shapes shared by several pictures ------------------------------------------------------------

// The radio mark: a dot with broadcast arcs on both sides, in a box of side `size` centred on (cx, cy).
// Small sizes get one arc a side, since two merge into a smudge.
void radioMarkPath(cairo_t* cr, double cx, double cy, double size, Rgb color)
{
    setColor(cr, color);
    const bool small = size < 14;
    const double line = small ? std::max(1.0, size * 0.11) : size * 0.085;
    cairo_arc(cr, cx, cy, size * (small ? 0.15 : 0.12), 0, 2 * kPi);
    cairo_fill(cr);
    cairo_set_line_width(cr, line);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    const std::vector<double> radii = small ? std::vector<double>{0.36} : std::vector<double>{0.27, 0.44};
    const double spread = 0.26 * kPi;
    for (const double r : radii) {
        for (const double centre : {0.0, kPi}) {
            cairo_new_sub_path(cr);
            cairo_arc(cr, cx, cy, size * r, centre - spread, centre + spread);
            cairo_stroke(cr);
        }
    }
}

// The word mark: the radio mark followed by "Velmara", drawn as large as fits width × height and
// centred on (cx, cy).
void drawWordMark(cairo_t* cr, double cx, double cy, double width, double height, Rgb color)
{
    TextStyle style{kLabelFace, true, height};
    const double markShare = 1.05; // the mark's width, in units of the text's cap height
    for (; style.pixelSize > 4; style.pixelSize -= 0.25) {
        const TextBox box = measure(makeLayout(cr, "Velmara", style).get());
        const double mark = box.ink.height * markShare;
        if (box.ink.width + mark * 1.35 <= width && box.ink.height <= height)
            break;
    }
    LayoutPtr layout = makeLayout(cr, "Velmara", style);
    const TextBox box = measure(layout.get());
    const double mark = std::round(box.ink.height * markShare);
    const double gap = std::round(mark * 0.3);
    const double total = mark + gap + box.ink.width;
    const double left = std::round(cx - total / 2);
    const double inkTop = std::round(cy - box.ink.height / 2.0);
    radioMarkPath(cr, left + mark / 2, inkTop + box.ink.height / 2.0, mark, color);
    setColor(cr, color);
    cairo_move_to(cr, left + mark + gap - box.ink.x, inkTop - box.ink.y);
    pango_cairo_show_layout(cr, layout.get());
}

// A thumbs-up hand in a 20 × 20 design box, placed by the caller's transformation.
void thumbPath(cairo_t* cr)
{
    // Cuff.
    roundedRectPath(cr, 0.6, 8.6, 4.4, 10.8, 0.9);
    // Hand with the thumb raised.
    cairo_new_sub_path(cr);
    cairo_move_to(cr, 6.4, 9.4);
    cairo_line_to(cr, 9.6, 3.3);
    cairo_curve_to(cr, 10.2, 2.0, 12.9, 1.9, 13.0, 3.6);
    cairo_line_to(cr, 12.6, 7.9);
    cairo_line_to(cr, 17.4, 7.9);
    cairo_curve_to(cr, 18.9, 7.9, 19.7, 9.0, 19.4, 10.3);
    cairo_line_to(cr, 18.2, 17.9);
    cairo_curve_to(cr, 18.0, 19.0, 17.3, 19.4, 16.3, 19.4);
    cairo_line_to(cr, 7.4, 19.4);
    cairo_curve_to(cr, 6.8, 19.4, 6.4, 19.0, 6.4, 18.4);
    cairo_close_path(cr);
}

// Finger creases of the thumb, as open strokes in the same design box.
void thumbCreases(cairo_t* cr)
{
    for (const double y : {11.8, 14.6, 17.0}) {
        cairo_move_to(cr, 13.6, y);
        cairo_line_to(cr, 19.0 - (y - 11.8) * 0.1, y);
    }
}

// Places the 20 × 20 design box so that it fills a size × size square centred on (cx, cy), turned
// upside down (thumbs down) when down is set.
void placeThumb(cairo_t* cr, double cx, double cy, double size, bool down)
{
    cairo_translate(cr, cx, cy);
    if (down)
        cairo_rotate(cr, kPi);
    cairo_scale(cr, size / 20.0, size / 20.0);
    cairo_translate(cr, -10, -10.5);
}

// Fills a polygon; crisp turns antialiasing off, so that small arrows land on whole pixels.
void fillPolygon(cairo_t* cr, const std::vector<std::pair<double, double>>& points, Rgb color, bool crisp)
{
    cairo_save(cr);
    cairo_set_antialias(cr, crisp ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
    setColor(cr, color);
    cairo_move_to(cr, points[0].first, points[0].second);
    for (std::size_t i = 1; i < points.size(); ++i)
        cairo_line_to(cr, points[i].first, points[i].second);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
}

// --- Output ---------------------------------------------------------------------------------------

class Output
{
public:
    explicit Output(std::filesystem::path root) : m_root(std::move(root)) {}

    void png(const std::string& relative, cairo_surface_t* surface)
    {
        const std::filesystem::path path = m_root / relative;
        std::filesystem::create_directories(path.parent_path());
        if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "make-images: cannot write %s\n", path.c_str());
            m_failed = true;
        }
        ++m_count;
    }

    void image(int id, const SurfacePtr& surface)
    {
        png("images/" + std::to_string(id) + ".png", surface.get());
    }
    void largeImage(int id, const SurfacePtr& surface)
    {
        png("images/large/" + std::to_string(id) + ".png", surface.get());
    }

    const std::filesystem::path& root() const { return m_root; }
    int count() const { return m_count; }
    bool failed() const { return m_failed; }

private:
    std::filesystem::path m_root;
    int m_count = 0;
    bool m_failed = false;
};

// --- The pictures ---------------------------------------------------------------------------------

SurfacePtr wordMarkImage()
{
    return opaque(151, 20, kWhite, [](cairo_t* cr) { drawWordMark(cr, 75.5, 10, 147, 18, kScreenBlue); });
}

SurfacePtr splashImage()
{
    // The splash sits at the window's top-left: on a 240-pixel-wide window only its left 240 columns
    // show, so the word mark is centred on those, and the spinner that the login screen draws over
    // the lower middle (from about row 170 down) finds plain blue there.
    return opaque(320, 213, kScreenBlue, [](cairo_t* cr) {
        drawWordMark(cr, 120, 84, 200, 34, kWhite);
        drawTextCentred(cr, "your personal radio", TextStyle{kLabelFace, false, 14}, 20, 112, 200, 16,
                        {200, 216, 232});
    });
}

struct CardGeometry
{
    int width;
    int height;
    int artX; // the art box's top-left and side, as the player screen places the art
    int artY;
    int artSide;
    int frame;                  // white border around the art box
    std::vector<int> cornerRun; // per row from the edge: how many pixels are cut off the rounded corner
};

const CardGeometry kSmallCard{115, 162, 11, 58, 93, 3, {2, 1}};
const CardGeometry kLargeCard{230, 324, 19, 104, 167, 5, {4, 2, 1, 1}};

bool isCardCorner(const CardGeometry& card, int x, int y)
{
    const int rows = static_cast<int>(card.cornerRun.size());
    const int fromTop = y < rows ? y : (card.height - 1 - y < rows ? card.height - 1 - y : -1);
    if (fromTop < 0)
        return false;
    const int run = card.cornerRun[fromTop];
    return x < run || x >= card.width - run;
}

// The slide card is copied without a key; its cut-off corners carry the screen's blue, and the
// corner mask puts exactly those pixels back after the card has been dimmed.
SurfacePtr cardImage(const CardGeometry& card)
{
    return opaque(card.width, card.height, kCardGrey, [&card](cairo_t* cr) {
        for (int y = 0; y < card.height; ++y)
            for (int x = 0; x < card.width; ++x)
                if (isCardCorner(card, x, y))
                    fillRect(cr, x, y, 1, 1, kScreenBlue);
        const int f = card.frame;
        fillRect(cr, card.artX - f - 1, card.artY - f - 1, card.artSide + 2 * f + 2, card.artSide + 2 * f + 2,
                 kFrameLine);
        fillRect(cr, card.artX - f, card.artY - f, card.artSide + 2 * f, card.artSide + 2 * f, kWhite);
    });
}

SurfacePtr cornerMaskImage(const CardGeometry& card)
{
    return opaque(card.width, card.height, kKey, [&card](cairo_t* cr) {
        for (int y = 0; y < card.height; ++y)
            for (int x = 0; x < card.width; ++x)
                if (isCardCorner(card, x, y))
                    fillRect(cr, x, y, 1, 1, kScreenBlue);
    });
}

void record(cairo_t* cr, double cx, double cy, double r, Rgb label)
{
    // A soft shadow down and to the right, then the disc, its grooves, the label and the hole.
    setColor(cr, {0, 0, 0}, 0.12);
    cairo_arc(cr, cx + r * 0.05, cy + r * 0.07, r, 0, 2 * kPi);
    cairo_fill(cr);
    setColor(cr, {24, 24, 26});
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    cairo_fill(cr);
    // A lighter rim keeps each disc apart from the one below it.
    setColor(cr, {120, 120, 126});
    cairo_set_line_width(cr, std::max(0.9, r * 0.035));
    cairo_arc(cr, cx, cy, r - std::max(0.45, r * 0.0175), 0, 2 * kPi);
    cairo_stroke(cr);
    cairo_set_line_width(cr, std::max(0.5, r * 0.025));
    setColor(cr, {62, 62, 66});
    for (const double f : {0.92, 0.82, 0.72, 0.62, 0.52}) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx, cy, r * f, 0, 2 * kPi);
        cairo_stroke(cr);
    }
    // Light caught by the grooves.
    cairo_set_line_width(cr, r * 0.1);
    setColor(cr, {255, 255, 255}, 0.13);
    for (const double start : {-0.85 * kPi, 0.15 * kPi}) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx, cy, r * 0.74, start, start + 0.3 * kPi);
        cairo_stroke(cr);
    }
    setColor(cr, label);
    cairo_arc(cr, cx, cy, r * 0.34, 0, 2 * kPi);
    cairo_fill(cr);
    setColor(cr, {255, 255, 255}, 0.55);
    cairo_set_line_width(cr, std::max(0.6, r * 0.03));
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r * 0.25, 0, 2 * kPi);
    cairo_stroke(cr);
    setColor(cr, {236, 238, 242});
    cairo_arc(cr, cx, cy, std::max(1.0, r * 0.05), 0, 2 * kPi);
    cairo_fill(cr);
}

SurfacePtr placeholderImage(int side)
{
    return opaque(side, side, {236, 238, 242}, [side](cairo_t* cr) {
        const double s = side / 93.0;
        const double r = 30 * s;
        record(cr, 32 * s, 32 * s, r, {230, 145, 40});
        record(cr, 46.5 * s, 46.5 * s, r, {200, 200, 200});
        record(cr, 61 * s, 61 * s, r, kScreenBlue);
    });
}

// The rating icon sits on the slide card, drawn with the key.
SurfacePtr ratingIcon(bool down)
{
    return keyed(37, 47, plain(kCardGrey), [down](cairo_t* cr) {
        placeThumb(cr, 18.5, 23.5, 34, down);
        thumbPath(cr);
        setColor(cr, down ? kThumbDown : kScreenBlue);
        cairo_fill_preserve(cr);
        setColor(cr, down ? kThumbDownEdge : kThumbUpEdge);
        cairo_set_line_width(cr, 1.3 * 20 / 34.0);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
        setColor(cr, {255, 255, 255}, 0.75);
        cairo_set_line_width(cr, 1.0 * 20 / 34.0);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        thumbCreases(cr);
        cairo_stroke(cr);
    });
}

// Twelve spokes; the bright one moves a twelfth of a turn clockwise per frame and the ones it has
// passed fade out behind it. The spinner is keyed over the blue splash.
SurfacePtr spinnerFrame(int frame)
{
    return keyed(39, 39, plain(kScreenBlue), [frame](cairo_t* cr) {
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(cr, 3.4);
        for (int spoke = 0; spoke < 12; ++spoke) {
            const int behind = (frame - spoke + 12) % 12;
            const double alpha = behind < 8 ? 1.0 - behind * 0.1 : 0.22;
            const double angle = -kPi / 2 + spoke * kPi / 6;
            setColor(cr, kWhite, alpha);
            cairo_move_to(cr, 19.5 + 8.5 * std::cos(angle), 19.5 + 8.5 * std::sin(angle));
            cairo_line_to(cr, 19.5 + 16.5 * std::cos(angle), 19.5 + 16.5 * std::sin(angle));
            cairo_stroke(cr);
        }
    });
}

struct SoftKeyLabel
{
    int id;
    int width;
    const char* text;
};

const std::vector<SoftKeyLabel> kSoftKeyLabels = {
    {42000, 29, "Back"},
    {42001, 39, "Cancel"},
    {42005, 35, "Menu"},
    {42006, 70, "Now Playing"},
    {42007, 22, "OK"},
    {42008, 37, "Select"},
    {42011, 23, "Exit"},
    {42012, 21, "Yes"},
    {42013, 18, "No"},
    {42014, 73, "Get Password"},
    {42015, 79, "Password Help"},
    {42017, 37, "Create"},
    {42018, 45, "Rename"},
    {42019, 39, "Sign In"},
    {42020, 33, "Retry"},
};

// The labels share one size and one baseline, so that two keys side by side match: the largest size
// (at most 13 pixels) at which every label fits its image with a column of bar colour either side.
double softKeyTextSize()
{
    SurfacePtr scratch(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
    ContextPtr cr(cairo_create(scratch.get()));
    double size = 13;
    for (const SoftKeyLabel& label : kSoftKeyLabels)
        size = std::min(size, fitSize(cr.get(), label.text, TextStyle{kLabelFace, false, size},
                                      label.width - 2, kBarHeight - 2));
    return size;
}

SurfacePtr softKeyImage(const SoftKeyLabel& label, double textSize)
{
    return opaque(label.width, kBarHeight, kBarGrey, [&label, textSize](cairo_t* cr) {
        const TextStyle style{kLabelFace, false, textSize};
        const TextBox cap = measure(makeLayout(cr, "H", style).get());
        const double baseline = std::round((kBarHeight + cap.ink.height) / 2.0);
        drawTextOnBaseline(cr, label.text, style, label.width / 2.0, baseline, kLight);
    });
}

SurfacePtr softKeyThumb(bool down)
{
    return opaque(22, 23, kBarGrey, [down](cairo_t* cr) {
        placeThumb(cr, 11, 11.5, 18, down);
        thumbPath(cr);
        setColor(cr, kLight);
        cairo_fill(cr);
        setColor(cr, kBarGrey);
        cairo_set_line_width(cr, 1.1 * 20 / 18.0);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        thumbCreases(cr);
        cairo_stroke(cr);
    });
}

// --- Navigation pad -------------------------------------------------------------------------------

struct PadGeometry
{
    int width;
    int height;
    // The middle of a zone image copied centred on the centre anchor: the small pad's images have odd
    // sizes, the large pad's even ones.
    double ringX;
    double ringY;
    double ringRadius;
    double ringLine;
    double corner;
    int scale; // of the zone images
};

const PadGeometry kSmallPad{75, 47, 37.5, 25.5, 9.5, 1.5, 9, 1};
// Its hit rectangles reach (0, 0) and (179, 83).
const PadGeometry kLargePad{180, 84, 90, 42, 18.5, 2.5, 18, 2};

// The pad's lower rows lie on the soft-key bar, the rest on the screen's blue.
std::function<Rgb(int)> padUnder(const PadGeometry& pad)
{
    const int barTop = pad.height - kBarHeight;
    return [barTop](int y) { return y >= barTop ? kBarGrey : kScreenBlue; };
}

SurfacePtr padBackground(const PadGeometry& pad)
{
    return keyed(pad.width, pad.height, padUnder(pad), [&pad](cairo_t* cr) {
        roundedRectPath(cr, 0, 0, pad.width, pad.height, pad.corner);
        setColor(cr, kBarGrey);
        cairo_fill(cr);
        // A lighter rim on the upper edge, where the pad stands against the blue.
        cairo_save(cr);
        cairo_rectangle(cr, 0, 0, pad.width, pad.height - kBarHeight);
        cairo_clip(cr);
        const double inset = pad.scale * 0.5;
        roundedRectPath(cr, inset, inset, pad.width - 2 * inset, pad.height, pad.corner - inset);
        setColor(cr, {92, 92, 92});
        cairo_set_line_width(cr, pad.scale);
        cairo_stroke(cr);
        cairo_restore(cr);
        setColor(cr, kRing);
        cairo_set_line_width(cr, pad.ringLine);
        cairo_new_sub_path(cr);
        cairo_arc(cr, pad.ringX, pad.ringY, pad.ringRadius, 0, 2 * kPi);
        cairo_stroke(cr);
    });
}

struct Glyph
{
    int id;
    int width; // at scale 1
    int height;
    std::function<void(cairo_t*, int scale)> draw;
};

// The pad's small labels are 8 to 10 pixels high: any outline font shrunk to fit that turns into grey
// smudges, so they are set in this pixel alphabet instead. Seven rows: two for ascenders, then the
// five of the x-height; '#' is a lit pixel.
const std::map<char, std::vector<std::string>>& pixelAlphabet()
{
    static const std::map<char, std::vector<std::string>> glyphs = {
        {'a', {"...", "...", "##.", "..#", ".##", "#.#", ".##"}},
        {'b', {"#..", "#..", "##.", "#.#", "#.#", "#.#", "##."}},
        {'c', {"...", "...", ".##", "#..", "#..", "#..", ".##"}},
        {'e', {"...", "...", ".#.", "#.#", "###", "#..", ".##"}},
        {'i', {"#", ".", "#", "#", "#", "#", "#"}},
        {'k', {"#..", "#..", "#.#", "#.#", "##.", "#.#", "#.#"}},
        {'m', {".....", ".....", "####.", "#.#.#", "#.#.#", "#.#.#", "#.#.#"}},
        {'n', {"...", "...", "##.", "#.#", "#.#", "#.#", "#.#"}},
        {'o', {"...", "...", ".#.", "#.#", "#.#", "#.#", ".#."}},
        {'s', {"...", "...", ".##", "#..", ".#.", "..#", "##."}},
        {'t', {"...", ".#.", "###", ".#.", ".#.", ".#.", "..#"}},
        {'u', {"...", "...", "#.#", "#.#", "#.#", "#.#", ".##"}},
        {'x', {"...", "...", "#.#", "#.#", ".#.", "#.#", "#.#"}},
        {'K', {"#..#", "#..#", "#.#.", "##..", "#.#.", "#..#", "#..#"}},
        {'O', {".##.", "#..#", "#..#", "#..#", "#..#", "#..#", ".##."}},
    };
    return glyphs;
}

// Sets the text in the pixel alphabet, one blank column between letters, centred in width × height.
void drawPixelText(cairo_t* cr, const std::string& text, int width, int height, Rgb color)
{
    const auto& alphabet = pixelAlphabet();
    int total = -1;
    int firstRow = 7;
    int lastRow = -1;
    for (const char c : text) {
        const std::vector<std::string>& rows = alphabet.at(c);
        total += static_cast<int>(rows[0].size()) + 1;
        for (int row = 0; row < 7; ++row) {
            if (rows[row].find('#') != std::string::npos) {
                firstRow = std::min(firstRow, row);
                lastRow = std::max(lastRow, row);
            }
        }
    }
    int x = (width - total) / 2;
    const int y = (height - (lastRow - firstRow + 1)) / 2 - firstRow;
    if (x < 1 || y + firstRow < 0 || y + lastRow >= height) {
        std::fprintf(stderr, "make-images: \"%s\" does not fit %d x %d\n", text.c_str(), width, height);
        std::exit(1);
    }
    for (const char c : text) {
        const std::vector<std::string>& rows = alphabet.at(c);
        for (int row = 0; row < 7; ++row)
            for (std::size_t column = 0; column < rows[row].size(); ++column)
                if (rows[row][column] == '#')
                    fillRect(cr, x + static_cast<int>(column), y + row, 1, 1, color);
        x += static_cast<int>(rows[0].size()) + 1;
    }
}

// A text label on the pad: the pixel alphabet at its own size, the label face when doubled, as
// large as fits with a free column on either side.
std::function<void(cairo_t*, int)> padText(const char* text, int width, int height)
{
    return [=](cairo_t* cr, int scale) {
        if (scale == 1) {
            drawPixelText(cr, text, width, height, kLight);
            return;
        }
        const int w = width * scale;
        const int h = height * scale;
        TextStyle style{kLabelFace, false, 12.0 * scale};
        style.pixelSize = fitSize(cr, text, style, w - 2 * scale, h);
        drawTextCentred(cr, text, style, 0, 0, w, h, kLight);
    };
}

std::vector<std::pair<double, double>> scaled(std::vector<std::pair<double, double>> points, int scale)
{
    for (auto& [x, y] : points) {
        x *= scale;
        y *= scale;
    }
    return points;
}

// A triangle outline at scale 1 whose pixel centres give rows (or columns) of 7, 5, 3 and 1 pixels.
std::function<void(cairo_t*, int)> arrow(std::vector<std::pair<double, double>> points)
{
    return [points](cairo_t* cr, int scale) { fillPolygon(cr, scaled(points, scale), kLight, scale == 1); };
}

const std::vector<Glyph>& padGlyphs()
{
    static const std::vector<Glyph> glyphs = {
        {43000, 19, 10, padText("back", 19, 10)},
        {43002, 7, 5, arrow({{0, 1}, {7, 1}, {3.5, 5}})},
        {43003, 5, 7, arrow({{1, 0}, {5, 3.5}, {1, 7}})},
        {43005, 9, 11,
         [](cairo_t* cr, int s) {
             fillRect(cr, 0, 0, 3 * s, 11 * s, kLight);
             fillRect(cr, 6 * s, 0, 3 * s, 11 * s, kLight);
         }},
        {43008, 9, 11,
         [](cairo_t* cr, int s) {
             fillPolygon(cr, scaled({{1, 0}, {9, 5.5}, {1, 11}}, s), kLight, false);
         }},
        {43009, 5, 7, arrow({{4, 0}, {0, 3.5}, {4, 7}})},
        {43010, 9, 7,
         [](cairo_t* cr, int s) {
             fillPolygon(cr, scaled({{0, 0}, {4, 3.5}, {0, 7}}, s), kLight, s == 1);
             fillPolygon(cr, scaled({{5, 0}, {9, 3.5}, {5, 7}}, s), kLight, s == 1);
         }},
        {43011, 32, 10, padText("stations", 32, 10)},
        {43012, 7, 5, arrow({{3.5, 0}, {7, 4}, {0, 4}})},
        {43013, 15, 9, padText("exit", 15, 9)},
        {43014, 11, 9, padText("OK", 11, 9)},
        {43015, 24, 8, padText("menu", 24, 8)},
    };
    return glyphs;
}

SurfacePtr padGlyph(const Glyph& glyph, int scale)
{
    return opaque(glyph.width * scale, glyph.height * scale, kBarGrey,
                  [&glyph, scale](cairo_t* cr) { glyph.draw(cr, scale); });
}

// --- Application icon -----------------------------------------------------------------------------

void drawIcon(cairo_t* cr, double size)
{
    const double margin = size <= 16 ? 0.5 : size * 0.06;
    roundedRectPath(cr, margin, margin, size - 2 * margin, size - 2 * margin, size * 0.2);
    setColor(cr, kScreenBlue);
    cairo_fill(cr);
    radioMarkPath(cr, size / 2, size / 2, size * 0.72, kWhite);
}

SurfacePtr iconImage(int size)
{
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
    ContextPtr cr(cairo_create(surface.get()));
    drawIcon(cr.get(), size);
    cairo_surface_flush(surface.get());
    return surface;
}

bool writeScalableIcon(const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    SurfacePtr surface(cairo_svg_surface_create(path.c_str(), 128, 128));
    cairo_svg_surface_restrict_to_version(surface.get(), CAIRO_SVG_VERSION_1_1);
    cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PX);
    {
        ContextPtr cr(cairo_create(surface.get()));
        drawIcon(cr.get(), 128);
    }
    cairo_surface_finish(surface.get());
    return cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-images RESOURCES_DIR\n");
        return 2;
    }
    if (!labelFaceIsInstalled())
        return 1;
    Output out(argv[1]);

    // First, while cairo's surface counter that names the SVG's group is still at its start.
    if (!writeScalableIcon(out.root() / "icons/hicolor/scalable/apps/velmara.svg")) {
        std::fprintf(stderr, "make-images: cannot write the scalable icon\n");
        return 1;
    }

    out.image(41001, wordMarkImage());
    out.image(41002, placeholderImage(93));
    out.image(41006, cardImage(kSmallCard));
    out.image(41011, opaque(1, 1, kBarGrey, [](cairo_t*) {}));
    out.image(41017, cornerMaskImage(kSmallCard));
    out.image(41023, ratingIcon(false));
    out.image(41024, ratingIcon(true));
    for (int frame = 0; frame < 12; ++frame)
        out.image(41030 + frame, spinnerFrame(frame));
    out.image(41042, splashImage());
    const double labelSize = softKeyTextSize();
    for (const SoftKeyLabel& label : kSoftKeyLabels)
        out.image(label.id, softKeyImage(label, labelSize));
    out.image(42009, softKeyThumb(true));
    out.image(42010, softKeyThumb(false));
    out.image(43001, padBackground(kSmallPad));
    for (const Glyph& glyph : padGlyphs())
        out.image(glyph.id, padGlyph(glyph, kSmallPad.scale));

    // A large screen's own set: the pad at the size its large hit rectangles need with its zone images
    // at twice their size, the slide card and its corner mask at twice their size, and the
    // placeholder at the size of the large art box, where it is drawn.
    out.largeImage(43001, padBackground(kLargePad));
    for (const Glyph& glyph : padGlyphs())
        out.largeImage(glyph.id, padGlyph(glyph, kLargePad.scale));
    out.largeImage(41006, cardImage(kLargeCard));
    out.largeImage(41017, cornerMaskImage(kLargeCard));
    out.largeImage(41002, placeholderImage(kLargeCard.artSide));

    for (const int size : {16, 32, 48, 64, 128, 256}) {
        const std::string dir = std::to_string(size) + "x" + std::to_string(size);
        out.png("icons/hicolor/" + dir + "/apps/velmara.png", iconImage(size).get());
    }
    std::printf("make-images: wrote the scalable icon and %d images under %s\n", out.count(),
                out.root().c_str());
    return out.failed() ? 1 : 0;
}
