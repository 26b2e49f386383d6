#include "platform/DisplayLoss.h"

#include "base/DebugLog.h"
#include "platform/MessageQueue.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>

namespace platform {

namespace {

struct LossReport
{
    MessageQueue* queue = nullptr;
    std::uint32_t message = 0;
    std::atomic<bool> reported{false};
};

// One display per process: the window's.
LossReport g_report;

// Xlib calls this on every failed call of a lost connection; returning, rather than exiting, leaves
// the connection marked dead.
void onDisplayLost(Display*, void* data)
{
    auto* report = static_cast<LossReport*>(data);
    if (report->reported.exchange(true))
        return;
    std::fprintf(stderr, "velmara: the connection to the display was lost\n");
    debugLog("watchDisplayLoss: the X connection was lost; closing");
    report->queue->post(report->message);
}

// Xlib's own report of the loss is printed once before the exit handler; it does not exit.
int onIoError(Display*)
{
    return 0;
}

} // namespace

void watchDisplayLoss(SDL_Window* window, MessageQueue& queue, std::uint32_t message)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    g_report.queue = &queue;
    g_report.message = message;
    XSetIOErrorHandler(&onIoError);
    XSetIOErrorExitHandler(info.info.x11.display, &onDisplayLost, &g_report);
}

} // namespace platform
