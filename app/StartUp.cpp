#include "app/StartUp.h"

#include "base/DebugLog.h"
#include "platform/AppData.h"

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

constexpr int kMmapThreshold = 64 * 1024;
constexpr int kTrimThreshold = 128 * 1024;

} // namespace

StartUp startUp(int argc, char** argv)
{
    // Requests, hand-overs and GStreamer each run on threads of their own. glibc gives a thread that
    // finds every arena busy a new one, up to eight per core, and each arena keeps what was freed in
    // it, so a radio playing for hours grows by megabytes as arenas are added. Two arenas carry a
    // radio's load; set before any thread starts.
    mallopt(M_ARENA_MAX, 2);
    // glibc raises its mmap threshold to the largest block freed so far (up to 32 MiB), so after the
    // first decoded image or large reply every such block comes from the heap and its freed space
    // stays there: the radio grew by 1-2 MiB at each track change. A fixed threshold keeps large
    // blocks in mappings of their own, given back when freed, and a fixed trim threshold returns
    // the heap's free top.
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);

    const std::vector<std::string> args(argv + 1, argv + argc);
    StartUp start;
    try {
        const CommandLine line = Settings::commandLine(args);
        if (line.showHelp) {
            fputs(Settings::helpText().c_str(), stdout);
            return start;
        }
        Settings settings = Settings::load(args);
        if (line.showVersion) {
            printf("%s\nresources: %s\n", VELMARA_VERSION, settings.resourceDir.c_str());
            return start;
        }
        start.settings = std::move(settings);
    } catch (const SettingsError& error) {
        fprintf(stderr, "velmara: %s\n", error.what());
        start.exitStatus = ExitStatus::kUsage;
    }
    return start;
}

void releaseFreeHeap()
{
    malloc_trim(0);
}

bool openLogAndDataFolder(const Settings& settings)
{
    if (!settings.logFile.empty() && !setLogDestination(settings.logFile)) {
        fprintf(stderr, "velmara: cannot open the log file %s\n", settings.logFile.c_str());
        return false;
    }
    if (!platform::ensureAppDataFolder())
        debugLog("velmara: could not create %s", platform::appDataFolder().c_str());
    return true;
}

bool wantsWindow(const Settings& settings)
{
    return !settings.terminal && (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"));
}
