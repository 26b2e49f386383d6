/*
 * Takes an exclusive, non-blocking flock on a file and keeps the descriptor open in m_fd. The lock
 * stays held until the destructor closes that descriptor.
 */
#include "service/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace service {

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

InstanceLock::Outcome InstanceLock::take(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return Outcome::Failed;
    }
    // LOCK_NB makes a lock held by another open file description fail at once with EWOULDBLOCK,
    // which is reported as HeldElsewhere with no error text.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved because close may overwrite it.
        const int cause = errno;
        ::close(fd);
        if (cause == EWOULDBLOCK)
            return Outcome::HeldElsewhere;
        error = "cannot lock " + path + ": " + std::strerror(cause);
        return Outcome::Failed;
    }
    m_fd = fd;
    return Outcome::Taken;
}

} // namespace service
