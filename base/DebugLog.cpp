/*
 * Writes redacted diagnostic lines to standard error or to an appended file, guarded by one mutex,
 * and reports failed assertions. debugLog() formats into a fixed buffer, trims trailing line ends
 * and passes the text through redactSecrets(). Only after that does it take the lock to write and
 * flush. setLogDestination() closes any earlier file before it picks the new target. Redaction
 * first replaces a whole line made only of hex digits. Otherwise it stars out the string values of
 * the listed JSON members and the values of the listed query parameters.
 */
#include "base/DebugLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex g_logMutex;
FILE* g_logFile = nullptr;
bool g_logToStderr = false;

// Each name is searched with its surrounding quotes, and only its string value is replaced.
constexpr std::string_view kSecretMembers[] = {"password", "explicitPIN", "partnerAuthToken",
                                               "userAuthToken"};
constexpr std::string_view kSecretQueryValues[] = {"auth_token"};

// Puts "***" in place of count characters at pos. Built anew rather than with replace(), on which
// GCC 12 at -O2 and above raises a false -Wrestrict.
void starOut(std::string& text, std::size_t pos, std::size_t count)
{
    std::string result;
    result.reserve(text.size() + 3);
    result.append(text, 0, pos);
    result += "***";
    result.append(text, pos + count, std::string::npos);
    text.swap(result);
}

bool isHexLine(std::string_view line)
{
    // A line under 16 characters never counts as hex, so a short all-hex text such as deadbeef is
    // logged as it is.
    if (line.size() < 16)
        return false;
    for (char c : line) {
        const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit)
            return false;
    }
    return true;
}

// Replaces the string value that follows "name": in JSON text, honouring escaped quotes.
void redactJsonMember(std::string& text, std::string_view name)
{
    std::string key;
    key.reserve(name.size() + 2);
    key.append(1, '"').append(name).append(1, '"');
    std::size_t from = 0;
    while ((from = text.find(key, from)) != std::string::npos) {
        std::size_t pos = from + key.size();
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
        // Only a colon and then an opening quote after the key count. Otherwise the search goes on
        // from there, so a name used as a value, or a member with a number value, is left alone.
        if (pos >= text.size() || text[pos] != ':') {
            from = pos;
            continue;
        }
        ++pos;
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
        if (pos >= text.size() || text[pos] != '"') {
            from = pos;
            continue;
        }
        std::size_t end = pos + 1;
        while (end < text.size() && text[end] != '"')
            end += (text[end] == '\\') ? 2 : 1;
        // A backslash just before the end can step past the text; the clamp lets an unterminated
        // value be starred up to the end.
        end = std::min(end, text.size());
        starOut(text, pos + 1, end - pos - 1);
        // pos is the opening quote, three stars follow it and then the closing quote, so pos + 5
        // resumes just past that quote.
        from = pos + 5;
    }
}

void redactQueryValue(std::string& text, std::string_view name)
{
    const std::string key = std::string(name) + "=";
    std::size_t from = 0;
    while ((from = text.find(key, from)) != std::string::npos) {
        // Only a name at the start or after ? or & counts, so xauth_token=1 is kept as it is.
        const bool atBoundary = from == 0 || text[from - 1] == '?' || text[from - 1] == '&';
        const std::size_t start = from + key.size();
        if (!atBoundary) {
            from = start;
            continue;
        }
        // The value ends at &, a space, a tab or a double quote, or else at the end of the text.
        std::size_t end = text.find_first_of("& \t\"", start);
        if (end == std::string::npos)
            end = text.size();
        starOut(text, start, end - start);
        from = start + 3;
    }
}

} // namespace

std::string redactSecrets(std::string_view line)
{
    if (isHexLine(line))
        return "***";
    std::string text(line);
    for (std::string_view name : kSecretMembers)
        redactJsonMember(text, name);
    for (std::string_view name : kSecretQueryValues)
        redactQueryValue(text, name);
    return text;
}

bool setLogDestination(const std::string& destination)
{
    std::lock_guard lock(g_logMutex);
    if (g_logFile) {
        fclose(g_logFile);
        g_logFile = nullptr;
    }
    // Any earlier file is already closed here, so both "" and "-" also end logging to a file.
    g_logToStderr = destination == "-";
    if (destination.empty() || g_logToStderr)
        return true;
    // The 0600 mode only applies when the file is created; O_CLOEXEC keeps the descriptor out of
    // child processes.
    const int fd = open(destination.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    g_logFile = fdopen(fd, "a");
    // No FILE owns the descriptor when fdopen fails, so it is closed by hand.
    if (!g_logFile) {
        close(fd);
        return false;
    }
    return true;
}

bool isLogEnabled()
{
    std::lock_guard lock(g_logMutex);
    return g_logFile || g_logToStderr;
}

void debugLog(const char* format, ...)
{
    if (!isLogEnabled())
        return;
    char buffer[4096];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts text longer than 4095 characters; a negative result means formatting failed,
    // and then nothing is written.
    const int written = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written < 0)
        return;
    std::string_view text(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    // Redaction runs before the lock is taken; the target is read again under the lock, so a
    // destination switched off in between writes nothing.
    const std::string line = redactSecrets(text);

    std::lock_guard lock(g_logMutex);
    FILE* out = g_logToStderr ? stderr : g_logFile;
    if (!out)
        return;
    fprintf(out, "%s\n", line.c_str());
    fflush(out);
}

void assertionFailed(const char* file, int line, const char* expression)
{
    std::string_view name(file);
    if (const std::size_t slash = name.find_last_of('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    if (const std::size_t dot = name.find_last_of('.'); dot != std::string_view::npos)
        name = name.substr(0, dot);
    fprintf(stderr, "\r\n*** ASSERTION FAILED in .\\%.*s(%d):\r\n%s\r\n", static_cast<int>(name.size()),
            name.data(), line, expression);
    fflush(stderr);
    std::abort();
}
