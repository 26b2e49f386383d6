// Repaint figures of the window client, on the headless back end (no display needed): a full
// 480 × 640 repaint of a screen of message text through the screen framework (background, wrapped
// text, soft-key bar, dialog, blit), beside a plain Cairo and Pango fill-and-text of the same size
// in the same run.

#include "tests/support/HeadlessClient.h"
#include "ui/WarningScreen.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

namespace {

const char* const kText =
    "This product will use a large amount of data and you are responsible for all data charges. Please "
    "contact your carrier to confirm or add an unlimited data plan. Based on what you've told us so far, "
    "we're playing this song because it features brisk tempos, warm vocals and a bright horn section. "
    "Based on what you've told us so far, we're playing this song because it features brisk tempos, warm "
    "vocals and a bright horn section.";

class MessageScreen : public Screen
{
public:
    using Screen::Screen;
    void paint(const platform::Rect& rect) override
    {
        const platform::Rect client = m_shell.clientRect();
        drawBackground(client);
        drawMessage(client, kText);
        finishPaint(rect);
    }
};

void screenRepaint(benchmark::State& state)
{
    TempFolder folder;
    Settings settings = HeadlessClient::settingsFor(folder, 480, 640);
    platform::MessageQueue queue;
    HeadlessClient client(settings, queue, {SCREEN_WARNING});
    client.initInstance();
    MessageScreen screen(client);
    for (auto _ : state)
        screen.paint(client.clientRect());
}
BENCHMARK(screenRepaint)->Unit(benchmark::kMicrosecond);

void plainCairoRepaint(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 480, 640);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans Condensed 11");
    pango_layout_set_font_description(layout, font);
    pango_layout_set_width(layout, 440 * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 51 / 255.0, 102 / 255.0, 153 / 255.0);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_move_to(cr, 20, 20);
        pango_layout_set_text(layout, kText, -1);
        pango_cairo_show_layout(cr, layout);
        cairo_surface_flush(surface);
    }
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(plainCairoRepaint)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
