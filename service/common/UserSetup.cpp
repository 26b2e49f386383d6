/*
 * Fills in what --user leaves out, from the user's environment and files. UserFolders gathers the
 * home and XDG folders from environment variables, with the account's home and the usual defaults
 * behind them. complete then checks the bind address and the home folder and picks the data
 * folder. It takes the music folders from the command line, else from service.conf, else the XDG
 * music folder, else ~/Music. descriptionPath picks where the description file goes.
 */
#include "service/common/UserSetup.h"

#include "service/common/Loopback.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace service {

namespace {

std::string trim(const std::string& text)
{
    // Carriage returns are trimmed too, so a file saved with CRLF line ends reads the same.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// ~ or ~/ at the start, and $HOME or ${HOME} anywhere, become the home folder.
std::string expandHome(std::string text, const std::string& home)
{
    if (text == "~" || text.rfind("~/", 0) == 0)
        text = home + text.substr(1);
    for (const std::string variable : {"${HOME}", "$HOME"})
        for (auto at = text.find(variable); at != std::string::npos;
             at = text.find(variable, at + home.size()))
            text.replace(at, variable.size(), home);
    return text;
}

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string absoluteOr(const char* value, const std::string& fallback)
{
    // A null, empty or relative value falls back, so XDG_DATA_HOME=data is ignored.
    return value && value[0] == '/' ? std::string(value) : fallback;
}

} // namespace

UserFolders UserFolders::from(const std::function<const char*(const char*)>& getenv)
{
    UserFolders folders;
    const char* home = getenv("HOME");
    // An empty HOME counts as unset, and the account's home from the password database is used
    // instead; if neither gives one, home stays empty and complete refuses.
    if (home && *home) {
        folders.home = home;
    } else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
        folders.home = entry->pw_dir;
    }
    folders.home = withoutTrailingSlashes(folders.home);
    folders.dataHome = absoluteOr(getenv("XDG_DATA_HOME"), folders.home + "/.local/share");
    folders.configHome = absoluteOr(getenv("XDG_CONFIG_HOME"), folders.home + "/.config");
    folders.stateHome = absoluteOr(getenv("XDG_STATE_HOME"), folders.home + "/.local/state");
    folders.runtimeDir = absoluteOr(getenv("XDG_RUNTIME_DIR"), "");
    return folders;
}

UserFolders UserFolders::ofProcess()
{
    return from([](const char* name) { return std::getenv(name); });
}

std::optional<std::vector<std::string>>
UserSetup::configuredFolders(const std::string& path, const std::string& home, std::string& error)
{
    std::vector<std::string> folders;
    std::ifstream in(path);
    // A missing file means no folders are configured and is not an error; a file that exists but
    // cannot be opened is one.
    if (!in) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec))
            return folders;
        error = "cannot read " + path;
        return std::nullopt;
    }
    std::string line;
    // number counts every line, blank and comment lines included, so an error names the line as an
    // editor shows it.
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string text = trim(line);
        if (text.empty() || text.front() == '#')
            continue;
        const auto equals = text.find('=');
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (equals == std::string::npos) {
            error = where + "not a setting (key = value): " + text;
            return std::nullopt;
        }
        const std::string key = trim(text.substr(0, equals));
        const std::string value = trim(text.substr(equals + 1));
        if (key != "library") {
            error = where + "unknown key '" + key + "' (known: library)";
            return std::nullopt;
        }
        if (value.empty()) {
            error = where + "library needs a folder";
            return std::nullopt;
        }
        folders.push_back(expandHome(value, home));
    }
    return folders;
}

std::string UserSetup::xdgMusicDir(const std::string& userDirsPath, const std::string& home)
{
    std::ifstream in(userDirsPath);
    std::string line, found;
    // The last assignment wins, as when the shell sources the file.
    while (std::getline(in, line)) {
        const std::string text = trim(line);
        if (text.rfind("XDG_MUSIC_DIR=", 0) != 0)
            continue;
        std::string value = text.substr(std::string("XDG_MUSIC_DIR=").size());
        // Surrounding double quotes are removed first; a value of any other form then clears
        // found, so an unusable later assignment cancels an earlier good one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // The file names a folder as "$HOME/..." or as an absolute path; anything else is ignored.
        if (value == "$HOME" || value.rfind("$HOME/", 0) == 0 || (!value.empty() && value.front() == '/'))
            found = withoutTrailingSlashes(expandHome(value, home));
        else
            found.clear();
    }
    // xdg-user-dir answers the home folder for a folder that is not set: no music folder then.
    return found == withoutTrailingSlashes(home) ? std::string() : found;
}

std::string UserSetup::descriptionPath(const UserFolders& folders)
{
    if (!folders.runtimeDir.empty()) {
        struct stat info
        {
        };
        // The runtime folder is used only when it is a folder, owned by this user, and writable
        // and enterable; otherwise the description goes under the state folder.
        if (stat(folders.runtimeDir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
            info.st_uid == getuid() && access(folders.runtimeDir.c_str(), W_OK | X_OK) == 0)
            return folders.runtimeDir + "/velmara/service";
    }
    return folders.stateHome + "/velmara/service";
}

bool UserSetup::complete(ServiceOptions& options, const UserFolders& folders, std::string& error)
{
    // Checked first, so a non-loopback --bind fails even when everything else is in order.
    if (!loopback::isBindAddress(options.bindAddress)) {
        error = "--user listens on loopback only, and " + options.bindAddress +
                " is not a loopback address (use 127.0.0.1 or ::1)";
        return false;
    }
    if (folders.home.empty()) {
        error = "--user needs a home folder (HOME is not set)";
        return false;
    }
    if (options.dataDir.empty())
        options.dataDir = folders.dataHome + "/velmara-service";
    // Folders given with --library win outright, and service.conf is not read at all.
    if (!options.libraries.empty())
        return true;
    const auto configured =
        configuredFolders(folders.configHome + "/velmara/service.conf", folders.home, error);
    if (!configured)
        return false;
    options.libraries = *configured;
    // With no service.conf settings, the XDG music folder is used, and when that is unset or
    // equals the home folder, home + "/Music" is used.
    if (options.libraries.empty()) {
        const std::string music = xdgMusicDir(folders.configHome + "/user-dirs.dirs", folders.home);
        options.libraries.push_back(music.empty() ? folders.home + "/Music" : music);
    }
    return true;
}

} // namespace service
