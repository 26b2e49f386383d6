#include "app/DebugLog.h"
#include "app/Settings.h"
#include "platform/AppData.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kExitUsage = 2;

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    Settings settings;
    try {
        const CommandLine line = Settings::commandLine(args);
        if (line.showHelp) {
            fputs(Settings::helpText().c_str(), stdout);
            return 0;
        }
        if (line.showVersion) {
            puts(VELMARA_VERSION);
            return 0;
        }
        settings = Settings::load(args);
    } catch (const SettingsError& error) {
        fprintf(stderr, "velmara: %s\n", error.what());
        return kExitUsage;
    }

    if (!settings.logFile.empty() && !setLogDestination(settings.logFile)) {
        fprintf(stderr, "velmara: cannot open the log file %s\n", settings.logFile.c_str());
        return kExitUsage;
    }
    if (!platform::ensureAppDataFolder())
        debugLog("velmara: could not create %s", platform::appDataFolder().c_str());

    fprintf(stderr,
            "velmara: this build has the session core and its settings, but no player or window yet;\n"
            "there is nothing it can play.\n");
    return 1;
}
