#include "app/StartUp.h"
#include "app/terminal/TerminalRadio.h"
#include "app/terminal/WindowProgram.h"

#include <cstdio>

// `velmara`: the terminal radio, or, when there is a display, the window program in its place.
int main(int argc, char** argv)
{
    StartUp start = startUp(argc, argv);
    if (!start.settings)
        return start.exitStatus;
    Settings& settings = *start.settings;
    // Before the log is opened, so that the window program opens it as its own.
    if (wantsWindow(settings)) {
        const std::string error = WindowProgram::exec(argv);
        std::fprintf(stderr,
                     "velmara: the window could not be started (%s); playing in the terminal instead\n",
                     error.c_str());
    }
    if (!openLogAndDataFolder(settings))
        return TerminalRadio::kExitUsage;
    TerminalRadio radio(settings);
    return radio.run();
}
