#include "app/window/WindowMain.h"

#include "app/desktop/SignalWatch.h"
#include "app/window/StartUpWarmer.h"
#include "app/window/WindowClient.h"
#include "base/DebugLog.h"
#include "base/Messages.h"
#include "base/Settings.h"
#include "platform/AppData.h"
#include "platform/FittedFontSizes.h"
#include "platform/MessageQueue.h"
#include "platform/SingleInstance.h"
#include "platform/Window.h"

#include <cstdio>

namespace {
constexpr int kWindowSetupFailed = 1;
}

std::optional<int> runWindowClient(Settings settings)
{
    platform::MessageQueue queue;
    // A signal closes the window as its close button does, so the player stops and workers end.
    const ScopedSignalWatch signals(queue, WM_CLOSE);
    const std::unique_ptr<platform::SingleInstance> instance = platform::SingleInstance::acquire(queue);
    if (!instance) {
        debugLog("velmara: already running; asked it to come forward");
        return 0;
    }
    platform::Window::Options options;
    options.width = settings.windowWidth;
    options.height = settings.windowHeight;
    options.scale = settings.windowScale;
    options.iconPath = settings.resourceDir + "/icons/hicolor/64x64/apps/velmara.png";
    std::string error;
    std::unique_ptr<platform::Window> window = platform::Window::createSdl(queue, options, &error);
    if (!window) {
        std::fprintf(stderr, "velmara: no window could be opened (%s); playing in the terminal instead\n",
                     error.c_str());
        return std::nullopt;
    }
    debugLog("velmara: the window is open");
    // GStreamer loads while the client is built and draws its first page. Not before the window is
    // open: without a session bus, SDL forks to start one, and a child forked while another thread
    // holds a lock (the sanitizers' allocator, for one) can hang, and the window with it.
    const StartUpWarmer warmer;
    platform::FittedFontSizes::rememberIn(platform::cacheFolder() + "/font-sizes");
    StartUpWarmer::loadFonts(settings.fontFace);
    WindowClient client(settings, queue, std::move(window));
    if (!client.initInstance())
        return kWindowSetupFailed;
    return client.run();
}
