#pragma once

#include "service/common/ServiceOptions.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace service {

// The folders of a user's session as the XDG base directory rules name them: each variable when it
// holds an absolute path, else its default below the home folder.
struct UserFolders
{
    std::string home;       // $HOME, else the home the password database gives
    std::string dataHome;   // $XDG_DATA_HOME, else ~/.local/share
    std::string configHome; // $XDG_CONFIG_HOME, else ~/.config
    std::string stateHome;  // $XDG_STATE_HOME, else ~/.local/state
    std::string runtimeDir; // $XDG_RUNTIME_DIR, else empty

    // getenv answers null for a variable that is not set.
    static UserFolders from(const std::function<const char*(const char*)>& getenv);
    static UserFolders ofProcess();
};

// What --user adds to the command line: the data folder, the music folders and the check that the
// service listens on loopback only. Reads the user's files; knows nothing of the service beyond its
// options.
class UserSetup
{
public:
    // Fills in what the options left out: the data folder ($XDG_DATA_HOME/velmara-service), the music
    // folders (the --library options, else the library lines of service.conf, else the XDG music
    // folder, else ~/Music). False, with error, for a non-loopback --bind or a bad service.conf.
    static bool complete(ServiceOptions& options, const UserFolders& folders, std::string& error);

    // The `library = DIR` lines of a service.conf in order, with ~ and $HOME expanded; empty for a
    // file that does not exist. Comments (#) and blank lines are passed over; nothing, with an
    // error naming the file and line, for any other key or a line that is no setting.
    static std::optional<std::vector<std::string>>
    configuredFolders(const std::string& path, const std::string& home, std::string& error);

    // XDG_MUSIC_DIR as xdg-user-dir reads it from user-dirs.dirs; empty when it is not set or names
    // the home folder itself.
    static std::string xdgMusicDir(const std::string& userDirsPath, const std::string& home);

    // Where the client finds the running service's description: $XDG_RUNTIME_DIR/velmara/service
    // when that is a folder of the user's own, else $XDG_STATE_HOME/velmara/service.
    static std::string descriptionPath(const UserFolders& folders);
};

} // namespace service
