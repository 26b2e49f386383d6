#include "app/StartUpWarmer.h"

#include "base/DebugLog.h"
#include "platform/Canvas.h"

#include <gst/gst.h>

namespace {

void warm(const std::string& fontFace)
{
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error))
        debugLog("StartUpWarmer: GStreamer did not initialise: %s", error ? error->message : "");
    g_clear_error(&error);
    // The screens' own font: finding its size loads the face at several sizes, and fontconfig's
    // configuration, the font file and the sizes stay cached for the UI thread's canvas.
    platform::Canvas canvas(1, 1, fontFace);
    canvas.metrics(platform::Font{});
    debugLog("StartUpWarmer: GStreamer and the fonts are loaded");
}

} // namespace

StartUpWarmer::StartUpWarmer(std::string fontFace) : m_thread(warm, std::move(fontFace))
{
}

StartUpWarmer::~StartUpWarmer()
{
    wait();
}

void StartUpWarmer::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}
