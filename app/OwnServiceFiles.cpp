/*
 * Locates, reads and parses the two small files the own service leaves for its clients: a
 * key=value description of the running service and a two-line account file. Both readers go
 * through readPrivate, which opens without following links and checks the open descriptor's type,
 * owner, permission bits and size before reading. Each then hands the text to a parser that
 * refuses malformed or missing values. Paths come from XDG variables, with HOME-based fallbacks
 * when those are unset or relative.
 */
#include "app/OwnServiceFiles.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both files are a few lines; anything larger is not one of them.
constexpr std::size_t kMaxFileSize = 64 * 1024;

// Only an absolute value is used; an unset or relative one falls back to HOME plus the suffix. For
// example, with XDG_STATE_HOME unset and HOME /home/a this gives /home/a/.local/state; with no
// HOME the base is ".".
std::string envFolder(const char* name, const char* fallbackUnderHome)
{
    const char* value = std::getenv(name);
    if (value && value[0] == '/')
        return value;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : ".") + "/" + fallbackUnderHome;
}

// A runtime folder counts only when it is absolute, a directory, owned by this user and writable;
// otherwise the description goes under the state folder.
bool usableRuntimeFolder(const char* path)
{
    struct stat info
    {
    };
    return path && path[0] == '/' && stat(path, &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == getuid() && access(path, W_OK) == 0;
}

// Reads a private file whole, through the descriptor that was checked, so that a swap between the
// check and the read changes nothing.
std::optional<std::string> readPrivate(const std::string& path, std::string& error)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO, which the regular-file check then refuses.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat info
    {
    };
    std::optional<std::string> text;
    if (fstat(fd, &info) != 0) {
        error = path + ": " + std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        error = path + " is not a regular file";
    } else if (info.st_uid != getuid()) {
        error = path + " belongs to another user";
    } else if ((info.st_mode & 077) != 0) {
        error = path + " may be read or written by other users";
    } else if (static_cast<std::size_t>(info.st_size) > kMaxFileSize) {
        error = path + " is too large";
    } else {
        std::string content(static_cast<std::size_t>(info.st_size), '\0');
        // One read of the size fstat reported; the text is shrunk to the bytes that actually
        // arrived.
        const ssize_t got = ::read(fd, content.data(), content.size());
        if (got < 0) {
            error = path + ": " + std::strerror(errno);
        } else {
            content.resize(static_cast<std::size_t>(got));
            text = std::move(content);
        }
    }
    ::close(fd);
    return text;
}

// The whole text must be a decimal number from 1 to 65535; an empty string, trailing text as in
// "80x", 0 or a negative number fails and leaves port untouched.
bool parsePort(const std::string& text, int& port)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535)
        return false;
    port = value;
    return true;
}

} // namespace

std::string ownServiceDescriptionPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (usableRuntimeFolder(runtime))
        return std::string(runtime) + "/velmara/service";
    return envFolder("XDG_STATE_HOME", ".local/state") + "/velmara/service";
}

std::string ownServiceLogPath()
{
    return envFolder("XDG_STATE_HOME", ".local/state") + "/velmara-service/service.log";
}

// Blank lines are skipped, a later duplicate key overwrites an earlier one, and unknown keys are
// kept but ignored. A key looked up with operator[] that is absent reads as an empty string, which
// then fails its check.
std::optional<OwnServiceDescription> parseOwnServiceDescription(const std::string& text, std::string& error)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            error = "a line without '=': " + line;
            return std::nullopt;
        }
        values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    OwnServiceDescription description;
    int pid = 0;
    if (!parsePort(values["http_port"], description.httpPort) ||
        !parsePort(values["https_port"], description.httpsPort)) {
        error = "no valid http_port and https_port";
        return std::nullopt;
    }
    // pid must be above 1: kill with 0 would probe the whole process group, and 1 is init.
    const std::string& pidText = values["pid"];
    const auto [end, ec] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
    if (ec != std::errc() || end != pidText.data() + pidText.size() || pid <= 1) {
        error = "no valid pid";
        return std::nullopt;
    }
    description.pid = pid;
    description.caFile = values["ca"];
    description.accountFile = values["account"];
    // Both paths must be absolute; their files are not opened here.
    if (description.caFile.empty() || description.caFile[0] != '/' || description.accountFile.empty() ||
        description.accountFile[0] != '/') {
        error = "ca and account must be absolute paths";
        return std::nullopt;
    }
    return description;
}

std::optional<OwnServiceDescription> readOwnServiceDescription(const std::string& path, std::string& error)
{
    const std::optional<std::string> text = readPrivate(path, error);
    if (!text)
        return std::nullopt;
    // Parse errors are prefixed with the path here, while read errors already name it.
    auto description = parseOwnServiceDescription(*text, error);
    if (!description)
        error = path + ": " + error;
    return description;
}

// Only the first two lines count; getline drops each line's newline, and any further lines are
// ignored.
std::optional<OwnAccount> readOwnAccount(const std::string& path, std::string& error)
{
    const std::optional<std::string> text = readPrivate(path, error);
    if (!text)
        return std::nullopt;
    std::istringstream lines(*text);
    OwnAccount account;
    if (!std::getline(lines, account.email) || !std::getline(lines, account.password) ||
        account.email.empty() || account.password.empty()) {
        error = path + " does not hold an e-mail address and a password";
        return std::nullopt;
    }
    return account;
}
