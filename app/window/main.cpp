#include "app/StartUp.h"
#include "app/terminal/TerminalRadio.h"
#include "app/window/WindowMain.h"
#include "base/DebugLog.h"

// `velmara-window`: the window client, which `velmara` runs in its own place when there is a display.
// Where no window can be opened after all, it plays in the terminal as `velmara` would.
int main(int argc, char** argv)
{
    StartUp start = startUp(argc, argv);
    if (!start.settings)
        return start.exitStatus;
    Settings& settings = *start.settings;
    if (!openLogAndDataFolder(settings))
        return TerminalRadio::kExitUsage;
    debugLog("velmara-window: started");
    if (wantsWindow(settings)) {
        if (const std::optional<int> status = runWindowClient(settings))
            return *status;
    }
    TerminalRadio radio(settings);
    return radio.run();
}
