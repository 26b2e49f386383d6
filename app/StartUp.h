#pragma once

#include "base/Settings.h"

#include <optional>

// The exit statuses of both programs: done, a service or network failure it could not get past, bad
// usage.
struct ExitStatus
{
    static constexpr int kDone = 0;
    static constexpr int kFailure = 1;
    static constexpr int kUsage = 2;
};

// The first steps of both programs, `velmara` and `velmara-window`, so that they read the same
// settings the same way.
struct StartUp
{
    // Empty when the program has nothing more to do (help, version, bad usage); then its exit status.
    std::optional<Settings> settings;
    int exitStatus = 0;
};

// Sets glibc's malloc policy (arenas, fixed mmap and trim thresholds; before any thread starts), reads the
// settings from the defaults, the files, the environment and the command line, and answers --help and
// --version.
StartUp startUp(int argc, char** argv);

// Gives back to the system the free pages malloc keeps inside its arenas. Called once a track has
// started, when the previous track's pipeline, replies and art have been freed.
void releaseFreeHeap();

// Opens the log the settings name and makes the data folder; false, with a message on standard
// error, when the log cannot be opened.
bool openLogAndDataFolder(const Settings& settings);

// The window when there is a display to show it on, unless the terminal radio was asked for.
bool wantsWindow(const Settings& settings);
