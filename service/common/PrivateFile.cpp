/*
 * Keeps the service's files to their owner: ensureFolder makes or checks a folder only the current
 * user can reach, and write replaces a file in one step.
 */
#include "service/common/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace service::private_file {

bool ensureFolder(const std::string& folder, std::string& error)
{
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(folder).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot make " + folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat info
    {
    };
    // lstat does not follow links, so a link standing where the folder should be is refused even
    // when it points to a folder.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = folder + " is not a folder";
        return false;
    }
    if (info.st_uid != ::getuid()) {
        error = folder + " belongs to another user";
        return false;
    }
    if ((info.st_mode & 077) != 0) {
        error = folder + " is open to other users (make it 0700)";
        return false;
    }
    return true;
}

bool write(const std::string& path, const std::string& text, std::string& error)
{
    // The temporary sits beside path, on the same file system, which rename needs in order to
    // replace path in one step.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = ::fchmod(fd, 0600) == 0;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin forever.
        ok = wrote > 0;
        done += ok ? static_cast<std::size_t>(wrote) : 0;
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // The rename happens only when every earlier step succeeded; otherwise the temporary is
    // removed and path keeps its old content.
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
    }
    return ok;
}

} // namespace service::private_file
