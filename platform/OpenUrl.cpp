/*
 * Decides which URLs may be opened and launches a browser for them without a shell. isOpenableUrl
 * is the gate. openUrl splits the browser command on spaces, appends the URL as one final
 * argument, and starts it with posix_spawnp. The child gets a new session, a reset signal state
 * and its standard streams on /dev/null. SpawnSetup frees the spawn objects on every return path.
 * A detached thread waits for the child, so the call returns as soon as the browser has started.
 */
#include "platform/OpenUrl.h"

#include "base/DebugLog.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <vector>

// Passing environ to the child lets the browser inherit this process's environment.
extern char** environ;

namespace platform {

namespace {

bool startsWithNoCase(const std::string& text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != prefix[i])
            return false;
    }
    return true;
}

// Only the space character separates words; tabs and quotes stay inside them. Runs of spaces yield
// no empty words: "  firefox  --new-tab " gives {"firefox", "--new-tab"}.
std::vector<std::string> splitOnSpaces(const std::string& command)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    while ((start = command.find_first_not_of(' ', start)) != std::string::npos) {
        const std::size_t end = command.find(' ', start);
        words.push_back(command.substr(start, end - start));
        // After the last word, end is npos, so the next find_first_not_of call also returns npos
        // and the loop stops.
        start = end;
    }
    return words;
}

// Holds the spawn attributes and file actions so that every exit path frees them.
class SpawnSetup
{
public:
    // Copying is deleted below, because a copy would destroy the same spawn objects twice.
    SpawnSetup()
    {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
};

} // namespace

bool isOpenableUrl(const std::string& url)
{
    std::size_t schemeLength = 0;
    if (startsWithNoCase(url, "https://"))
        schemeLength = 8;
    else if (startsWithNoCase(url, "http://"))
        schemeLength = 7;
    else
        return false;
    // Indexing at schemeLength is in range here because the size was just checked to be larger.
    if (url.size() == schemeLength || url[schemeLength] == '/')
        return false;
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7F)
            return false;
    }
    return true;
}

bool openUrl(const std::string& url, const std::string& browserCommand)
{
    if (!isOpenableUrl(url)) {
        debugLog("platform::openUrl: refused a URL that is not a plain http or https address");
        return false;
    }
    std::vector<std::string> words = splitOnSpaces(browserCommand);
    if (words.empty()) {
        debugLog("platform::openUrl: no browser command");
        return false;
    }
    words.push_back(url);
    std::vector<char*> argv;
    // argv points into the buffers of words, so words must not change until posix_spawnp has
    // returned.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // The browser gets its own session, a clean signal state and no terminal output, so that it
    // outlives a Ctrl+C of the terminal radio and does not scribble over its screen.
    SpawnSetup setup;
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGCHLD);
    // With an empty mask, the child starts with no blocked signals. The default list resets
    // dispositions that this process may have set to ignored or to its own handlers.
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    // POSIX_SPAWN_SETSID puts the child in a new session, outside the terminal's foreground
    // process group.
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    // Descriptor 0 is opened for reading and descriptors 1 and 2 for writing, all on /dev/null.
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // Our sockets and files are none of the browser's business.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    pid_t child = 0;
    // posix_spawnp searches PATH for argv[0]. It returns an error number rather than setting
    // errno, hence strerror(error).
    const int error = posix_spawnp(&child, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    if (error != 0) {
        debugLog("platform::openUrl: couldn't start %s: %s", argv[0], std::strerror(error));
        return false;
    }
    debugLog("platform::openUrl: started %s (pid %d)", argv[0], static_cast<int>(child));
    try {
        // The thread captures only the pid, so it can outlive this call. waitpid is repeated after
        // each EINTR until it has reaped the child.
        std::thread([child] {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error& error) {
        // The browser runs all the same; it stays a zombie after it exits, which is harmless.
        debugLog("platform::openUrl: no thread to reap the browser: %s", error.what());
    }
    // True means the browser process started, not that it opened the page.
    return true;
}

} // namespace platform
