#pragma once

#include <string>

// Where the client keeps its files on this machine. Each call reads the XDG variables afresh.
namespace platform {

// $XDG_DATA_HOME/velmara, or ~/.local/share/velmara when the variable is unset or not absolute.
std::string appDataFolder();

// $XDG_STATE_HOME/velmara, or ~/.local/state/velmara; the registry file lives here.
std::string stateFolder();

// $XDG_CACHE_HOME/velmara, or ~/.cache/velmara; what can be made again (album art for the desktop).
std::string cacheFolder();

// Creates appDataFolder() and any missing parents with mode 0700; an existing folder is fine.
bool ensureAppDataFolder();

// Creates path and any missing parents with mode 0700. True when path is a folder afterwards.
bool ensureFolder(const std::string& path);

} // namespace platform

namespace platform {

// A path as the listener reads it: one in the home folder starts with "~".
std::string displayPath(const std::string& path);

} // namespace platform
