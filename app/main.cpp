/*
 * Parses the command line, answers help and version requests at once, loads the settings, opens
 * the chosen log file, then hands the process to the terminal radio and returns its exit status. A
 * settings error or a log file that cannot be opened ends the run with the usage exit code before
 * any radio is built.
 */
#include "app/TerminalRadio.h"
#include "base/DebugLog.h"
#include "base/Settings.h"
#include "platform/AppData.h"

#include <cstdio>
#include <string>
#include <vector>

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
        return TerminalRadio::kExitUsage;
    }

    if (!settings.logFile.empty() && !setLogDestination(settings.logFile)) {
        fprintf(stderr, "velmara: cannot open the log file %s\n", settings.logFile.c_str());
        return TerminalRadio::kExitUsage;
    }
    // A missing data folder is only logged; the radio starts anyway.
    if (!platform::ensureAppDataFolder())
        debugLog("velmara: could not create %s", platform::appDataFolder().c_str());

    // FIXME: the window client is not built yet; until it is, every start runs the terminal radio.
    TerminalRadio radio(settings);
    return radio.run();
}
