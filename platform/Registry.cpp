/*
 * Keeps named string and 32-bit values in one text file: a header comment, then one line per
 * value, written as "name=s:text" or "name=d:number" with percent-escaping. Each public call takes
 * the mutex and calls loadLocked first. loadLocked reads the file once it can, sets aside damaged
 * contents, and merges in values set in the meantime. setValue changes the map and rewrites the
 * whole file through a temporary file and a rename. m_bLoaded and m_bUnsaved together keep any
 * write from happening before a successful read. m_iLoadError only limits logging.
 */
#include "platform/Registry.h"

#include "base/DebugLog.h"
#include "platform/AppData.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Far above anything the client writes; a larger file is not ours.
constexpr std::size_t kMaxFileSize = 64 * 1024;

// Written first on every save; parse skips it as a '#' line.
constexpr char kHeader[] = "# Velmara registry: name=type:value, type s (text) or d (32-bit number)\n";

// Printable ASCII other than space, '%', '=' and '#'. Those three would read as an escape, the
// separator and a comment, so they are always escaped.
bool isPlain(unsigned char c)
{
    return c > 0x20 && c < 0x7F && c != '%' && c != '=' && c != '#';
}

// For example, "a b" becomes "a%20b" and "x=1" becomes "x%3D1"; the hex digits are upper case.
std::string escape(const std::string& text)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (isPlain(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 0x0F];
        }
    }
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Accepts either hex case. It fails on a '%' without two hex digits after it, and on any raw byte
// that escape would have encoded. For example, "a%20b" gives "a b", while "a%2" and "a b" fail.
std::optional<std::string> unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexDigit(text[i + 1]);
            const int low = hexDigit(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (isPlain(c)) {
            out += static_cast<char>(c);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// Plain unsigned decimal only, with no sign, spaces or trailing bytes. "42" gives 42, and
// "4294967296" overflows, so from_chars reports an error and the result is nothing.
std::optional<std::uint32_t> parseDword(std::string_view text)
{
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// Keeps writing after partial writes and retries after EINTR. A negative return leaves errno for
// the caller.
bool writeAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// "registry" gives ".", "/registry" gives "/", and "/a/b/registry" gives "/a/b".
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

// stateFolder is called once here, so the path stays fixed for the life of the object.
Registry::Registry() : Registry(stateFolder() + "/registry")
{
}

Registry::Registry(std::string path) : m_strPath(std::move(path))
{
}

std::optional<std::string> Registry::getString(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    loadLocked();
    const auto found = m_values.find(name);
    // Until a load succeeds, the map holds only the values set during this run.
    if (found == m_values.end() || !std::holds_alternative<std::string>(found->second))
        return std::nullopt;
    return std::get<std::string>(found->second);
}

std::optional<std::uint32_t> Registry::getDword(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    loadLocked();
    const auto found = m_values.find(name);
    if (found == m_values.end() || !std::holds_alternative<std::uint32_t>(found->second))
        return std::nullopt;
    return std::get<std::uint32_t>(found->second);
}

bool Registry::setString(const std::string& name, const std::string& value)
{
    return setValue(name, value);
}

bool Registry::setDword(const std::string& name, std::uint32_t value)
{
    return setValue(name, value);
}

bool Registry::setValue(const std::string& name, Value value)
{
    std::lock_guard lock(m_mutex);
    loadLocked();
    const auto found = m_values.find(name);
    // An unchanged value is not written again unless an earlier write failed. In that case a set
    // with the same value retries the write.
    if (found != m_values.end() && found->second == value && !m_bUnsaved)
        return true;
    m_values[name] = std::move(value);
    // Writing now would replace a file whose values could not be read; they are kept for later.
    m_bUnsaved = !m_bLoaded || !writeLocked();
    return !m_bUnsaved;
}

void Registry::loadLocked()
{
    if (m_bLoaded)
        return;

    std::string text;
    const int error = readFile(text);
    // A missing file counts as an empty, successful load.
    if (error != 0 && error != ENOENT) {
        // The file may be sound and only out of reach for now (too many open files, a permission
        // changed): it is kept, and read again at the next access.
        if (error != m_iLoadError)
            debugLog("platform::Registry: couldn't read %s (%s); kept as it is, its values read as absent",
                     m_strPath.c_str(), std::strerror(error));
        // The same error is logged only once in a row; a different error is logged again.
        m_iLoadError = error;
        return;
    }
    m_iLoadError = 0;
    m_bLoaded = true;

    std::map<std::string, Value> stored;
    // readFile stops just past the limit, so an oversized file is never parsed.
    if (text.size() > kMaxFileSize) {
        setAsideDamagedFile("larger than any file this program writes");
    } else if (!parse(text, stored)) {
        // parse may have filled part of the map before failing; clearing it keeps every value of a
        // damaged file out.
        stored.clear();
        setAsideDamagedFile("unreadable contents");
    }
    // Values set while the file could not be read are newer than the file's own.
    for (auto& [name, value] : m_values)
        stored[name] = std::move(value);
    m_values = std::move(stored);
    // Changes made while the file was unreadable are written now that it has been read.
    if (m_bUnsaved)
        m_bUnsaved = !writeLocked();
}

// A directory gives EISDIR and any other non-regular file gives EINVAL. loadLocked treats both as
// read errors, so such an entry is never replaced.
int Registry::readFile(std::string& text) const
{
    // Non-blocking, so that a FIFO put in the file's place cannot hang the open.
    const int fd = ::open(m_strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    struct stat info
    {
    };
    int error = 0;
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    // One byte more than a file of ours can hold tells an oversized file from a full one.
    char buffer[4096];
    // The size is checked before each read. A 70000-byte file stops after the read that passes
    // 65536, leaving at most 65536 + 4096 bytes in text.
    while (error == 0 && text.size() <= kMaxFileSize) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        else if (n == 0)
            break;
        else
            text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return error;
}

// Splits on '\n' and skips empty and '#' lines. In a line such as "vol=d:42", the first '=' is at
// 3, the type letter is at 4, ':' is at 5, and the data is "42". A '\r', a duplicate name or any
// other bad line fails the whole file.
bool Registry::parse(const std::string& text, std::map<std::string, Value>& values)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (line.empty() || line.front() == '#')
            continue;

        const std::size_t equals = line.find('=');
        // A length of at least equals + 3 keeps the type letter and ':' in range. "a=s:" still
        // passes and stores an empty string.
        if (equals == std::string_view::npos || line.size() < equals + 3 || line[equals + 2] != ':')
            return false;
        const std::optional<std::string> name = unescape(line.substr(0, equals));
        const std::string_view data = line.substr(equals + 3);
        if (!name || values.count(*name))
            return false;
        if (line[equals + 1] == 's') {
            std::optional<std::string> value = unescape(data);
            if (!value)
                return false;
            values.emplace(*name, std::move(*value));
        } else if (line[equals + 1] == 'd') {
            const std::optional<std::uint32_t> value = parseDword(data);
            if (!value)
                return false;
            values.emplace(*name, *value);
        } else {
            return false;
        }
    }
    return true;
}

// rename replaces any earlier ".bad" file. If the rename fails, the damaged file stays where it
// is, and the next successful write replaces it.
void Registry::setAsideDamagedFile(const char* reason)
{
    const std::string badPath = m_strPath + ".bad";
    if (::rename(m_strPath.c_str(), badPath.c_str()) == 0)
        debugLog("platform::Registry: %s: %s; set aside as %s, starting empty", m_strPath.c_str(), reason,
                 badPath.c_str());
    else
        debugLog("platform::Registry: %s: %s; couldn't set it aside (%s), starting empty", m_strPath.c_str(),
                 reason, std::strerror(errno));
}

// The text follows the map's order, sorted by name. The temporary file sits next to the target,
// and fsync comes before the rename, so the name never points at partly written data.
bool Registry::writeLocked() const
{
    std::string text = kHeader;
    for (const auto& [name, value] : m_values) {
        text += escape(name);
        if (const auto* number = std::get_if<std::uint32_t>(&value))
            text += "=d:" + std::to_string(*number);
        else
            text += "=s:" + escape(std::get<std::string>(value));
        text += '\n';
    }

    const std::string folder = folderOf(m_strPath);
    if (!ensureFolder(folder))
        return false;
    // mkostemp fills in the X's in place, so tempPath then holds the real name.
    std::string tempPath = m_strPath + ".XXXXXX";
    // mkostemp creates the file with mode 0600 whatever the umask.
    const int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
    if (fd < 0) {
        debugLog("platform::Registry: couldn't create a file in %s: %s", folder.c_str(),
                 std::strerror(errno));
        return false;
    }
    bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    // errno is captured at once, because the close below may change it.
    int error = errno;
    // A close error is recorded only when nothing failed earlier, so the first failure is the one
    // logged.
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(tempPath.c_str(), m_strPath.c_str()) != 0) {
        written = false;
        error = errno;
    }
    // The temporary file is removed so that failed writes do not pile up in the folder.
    if (!written) {
        debugLog("platform::Registry: couldn't write %s: %s", m_strPath.c_str(), std::strerror(error));
        ::unlink(tempPath.c_str());
        return false;
    }
    // The rename itself is only durable once the folder is synced.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or synced does not change the result.
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

} // namespace platform
