#include "app/window/StartUpWarmer.h"

#include "base/DebugLog.h"
#include "platform/Canvas.h"
#include "ui/KeyLabel.h"
#include "ui/PlayerScreen.h"

#include <gst/gst.h>

#include <initializer_list>

namespace {

// The plugins of a stream's way from the HTTP source to the sink: loading one opens its library
// and the libraries it needs (libsoup among them), which would otherwise happen when the first
// track connects.
constexpr const char* kPlayerPlugins[] = {"playback",          "coreelements", "volume", "soup",
                                          "typefindfunctions", "ogg",          "vorbis", "audioconvert",
                                          "audioresample",     "autodetect"};

void loadGStreamer()
{
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        // The player's own setup fails the same way and says so.
        debugLog("StartUpWarmer: GStreamer did not initialise: %s", error ? error->message : "");
        g_clear_error(&error);
        return;
    }
    for (const char* name : kPlayerPlugins) {
        if (GstPlugin* plugin = gst_plugin_load_by_name(name))
            gst_object_unref(plugin);
    }
}

} // namespace

StartUpWarmer::StartUpWarmer()
    : m_thread([] {
          loadGStreamer();
          debugLog("StartUpWarmer: GStreamer and its player plugins are loaded");
      })
{
}

StartUpWarmer::~StartUpWarmer()
{
    if (m_thread.joinable())
        m_thread.join();
}

void StartUpWarmer::loadFonts(const std::string& fontFace)
{
    platform::Canvas canvas(1, 1, fontFace);
    for (const platform::Font& font : {platform::Font{}, KeyLabel::kSmallFont, KeyLabel::kLargeFont,
                                       PlayerScreen::kPlayerFont, PlayerScreen::kLargePlayerFont})
        canvas.metrics(font);
    debugLog("StartUpWarmer: the fonts are loaded");
}
