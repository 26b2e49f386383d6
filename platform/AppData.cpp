/*
 * Works out the client's per-user data, state and cache folders from the XDG variables, falling
 * back below the home folder, and creates folders along with any missing parents. It also shortens
 * paths under HOME to a "~" form for display. The home folder comes from an absolute HOME, else
 * from the password database, else /tmp.
 */
#include "platform/AppData.h"

#include "base/DebugLog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// HOME is used only when absolute; otherwise the password entry of the real user id is looked up,
// with a 16384-byte buffer for its strings.
std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir && result->pw_dir[0] == '/')
        return result->pw_dir;
    // No home at all (a stripped-down service account): stay out of the working directory's way.
    return "/tmp";
}

// The XDG rule: a variable that is unset, empty or relative is ignored.
std::string xdgFolder(const char* variable, const char* fallbackBelowHome)
{
    const char* value = std::getenv(variable);
    std::string base = (value && value[0] == '/') ? std::string(value) : homeFolder() + fallbackBelowHome;
    // Trailing slashes are trimmed, so "/data//" gives "/data/velmara".
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/velmara";
}

bool isFolder(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::string appDataFolder()
{
    return xdgFolder("XDG_DATA_HOME", "/.local/share");
}

std::string stateFolder()
{
    return xdgFolder("XDG_STATE_HOME", "/.local/state");
}

std::string cacheFolder()
{
    return xdgFolder("XDG_CACHE_HOME", "/.cache");
}

bool ensureAppDataFolder()
{
    return ensureFolder(appDataFolder());
}

bool ensureFolder(const std::string& path)
{
    if (path.empty())
        return false;
    // Each '/' after the first character ends a prefix that is created in turn: "/a/b" makes "/a",
    // then "/a/b". Prefixes ending in '/' (doubled slashes, the root) are skipped, and EEXIST lets
    // existing parents pass.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), 0700) != 0 &&
            errno != EEXIST) {
            debugLog("platform::ensureFolder: couldn't create %s: %s", prefix.c_str(), std::strerror(errno));
            return false;
        }
        if (slash == std::string::npos)
            break;
    }
    // An existing file of the same name also gives EEXIST, so the result is checked here; stat
    // follows links, so a link to a folder passes.
    if (!isFolder(path)) {
        debugLog("platform::ensureFolder: %s is not a folder", path.c_str());
        return false;
    }
    return true;
}

} // namespace platform

namespace platform {

std::string displayPath(const std::string& path)
{
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return path;
    std::string prefix = home;
    // A HOME of "/home/u/" becomes "/home/u": then "/home/u/x" shows as "~/x", while "/home/users"
    // is left alone because the next character must be '/'.
    while (prefix.size() > 1 && prefix.back() == '/')
        prefix.pop_back();
    if (path == prefix)
        return "~";
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
        path[prefix.size()] == '/')
        return "~" + path.substr(prefix.size());
    return path;
}

} // namespace platform
