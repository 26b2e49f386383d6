/*
 * Keeps one running copy per user and name. acquire takes an exclusive flock on "<name>.lock" in a
 * private runtime folder, and the holder then listens on "<name>.sock" in a background thread. A
 * later start that finds the lock taken connects, sends "raise" and gets null from acquire. The
 * listener serves one connection at a time and posts UM_RAISE_WINDOW to the queue for each "raise"
 * line from the same user. The eventfd m_stopFd wakes the thread for shutdown. The destructor
 * joins the thread, removes the socket and only then releases the lock. If no folder or lock can
 * be had, acquire returns an unguarded instance.
 */
#include "platform/SingleInstance.h"

#include "platform/MessageQueue.h"

#include "base/DebugLog.h"
#include "base/Messages.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

// A holder that has taken the lock but not yet bound its socket is given this long to do so.
constexpr int kConnectAttempts = 40;
// With kConnectAttempts, an asker waits up to 40 × 50 ms = 2 s for the holder's socket to appear
// and accept.
constexpr auto kConnectRetryDelay = std::chrono::milliseconds(50);
// A client that connects and then says nothing must not keep the next one waiting for long.
constexpr int kReadTimeoutMs = 2000;
// Limits how much unterminated text one connection may buffer; complete lines are removed as they
// arrive.
constexpr std::size_t kMaxRequestBytes = 256;

// The path must fit with its terminating NUL, so a path as long as sun_path is refused.
bool makeAddress(const std::string& path, sockaddr_un& address)
{
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Resetting to -1 makes a second call harmless, for example from the destructor after a failed
// listen.
void closeIfOpen(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Tells the running copy to come forward. False when it could not be reached.
bool askToRaise(const std::string& socketPath)
{
    sockaddr_un address;
    if (!makeAddress(socketPath, address))
        return false;
    // ENOENT (not yet bound) and ECONNREFUSED (no listener yet) are retried; any other error gives
    // up. Success means all six bytes were sent, and nothing is read back.
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            static const char kRequest[] = "raise\n";
            // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
            const bool sent = ::send(fd, kRequest, sizeof(kRequest) - 1, MSG_NOSIGNAL) ==
                              static_cast<ssize_t>(sizeof(kRequest) - 1);
            ::close(fd);
            return sent;
        }
        const int error = errno;
        ::close(fd);
        if (error != ENOENT && error != ECONNREFUSED)
            return false;
        std::this_thread::sleep_for(kConnectRetryDelay);
    }
    return false;
}

// The name becomes a path component inside the folder, so '/', "." and ".." would point elsewhere.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

} // namespace

// An absolute XDG_RUNTIME_DIR is used with its trailing slashes trimmed: "/run/user/1000/" gives
// "/run/user/1000", and "/" stays "/". An unset or relative value falls back to a folder per user
// under /tmp. An empty result means no usable folder.
std::string SingleInstance::runtimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        std::string folder = runtime;
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        return folder;
    }
    // /tmp is shared: the folder must be ours, private and not a link someone placed there.
    const uid_t uid = ::geteuid();
    const std::string folder = "/tmp/velmara-" + std::to_string(uid);
    // EEXIST is accepted because the checks below decide whether the existing entry can be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        debugLog("SingleInstance: couldn't make %s: %s", folder.c_str(), std::strerror(errno));
        return {};
    }
    struct stat info
    {
    };
    // lstat does not follow links, so a symlink in the folder's place fails the directory test.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid) {
        debugLog("SingleInstance: %s is not a folder of ours", folder.c_str());
        return {};
    }
    // Only the permission bits are compared. Anything other than exactly 0700 is tightened, and a
    // failed chmod means no folder.
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return {};
    return folder;
}

std::unique_ptr<SingleInstance> SingleInstance::acquire(MessageQueue& queue, std::string name)
{
    // The instance is made first so that every unguarded path can return it.
    std::unique_ptr<SingleInstance> instance(new SingleInstance(queue));
    const std::string folder = runtimeFolder();
    if (folder.empty() || !isPlainName(name)) {
        debugLog("SingleInstance: no usable runtime folder; running unguarded");
        return instance;
    }
    const std::string lockPath = folder + "/" + name + ".lock";
    const std::string socketPath = folder + "/" + name + ".sock";

    // O_NOFOLLOW refuses a symlink as the lock file. The 0600 mode applies only when the file is
    // created, hence the fchmod that follows.
    instance->m_lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (instance->m_lockFd < 0) {
        debugLog("SingleInstance: couldn't open %s: %s; running unguarded", lockPath.c_str(),
                 std::strerror(errno));
        return instance;
    }
    ::fchmod(instance->m_lockFd, 0600);
    // LOCK_NB makes the call return at once. The lock belongs to this descriptor and ends when it
    // is closed, including when the process ends.
    if (::flock(instance->m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        closeIfOpen(instance->m_lockFd);
        // Only EWOULDBLOCK means another holder; any other lock error runs unguarded.
        if (error != EWOULDBLOCK) {
            debugLog("SingleInstance: couldn't lock %s: %s; running unguarded", lockPath.c_str(),
                     std::strerror(error));
            return instance;
        }
        if (!askToRaise(socketPath))
            debugLog("SingleInstance: another copy runs but did not answer on %s", socketPath.c_str());
        // Null means another copy holds the lock, whether or not it answered.
        return nullptr;
    }
    // The lock is kept even when listening fails, so later starts still find this copy.
    if (!instance->listen(socketPath))
        debugLog("SingleInstance: couldn't listen on %s; a second start cannot raise this one",
                 socketPath.c_str());
    return instance;
}

SingleInstance::SingleInstance(MessageQueue& queue) : m_queue(queue)
{
}

SingleInstance::~SingleInstance()
{
    // Writing 1 makes the eventfd readable, which both serve and answer poll for. The thread is
    // joined before the descriptors it uses are closed.
    if (m_listener.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stopFd, &one, sizeof(one));
        m_listener.join();
    }
    closeIfOpen(m_stopFd);
    closeIfOpen(m_listenFd);
    // Removed while the lock is still held, so that it can never be the next holder's socket.
    if (!m_socketPath.empty())
        ::unlink(m_socketPath.c_str());
    closeIfOpen(m_lockFd);
}

// Any existing socket file is unlinked first, because bind fails on a path that already exists.
// m_socketPath is set right after bind, so the destructor removes the file even if a later step
// fails.
bool SingleInstance::listen(const std::string& socketPath)
{
    sockaddr_un address;
    if (!makeAddress(socketPath, address))
        return false;
    // Whatever is there was left by a copy that ended without cleaning up: we hold the lock now.
    ::unlink(socketPath.c_str());
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return false;
    if (::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        closeIfOpen(m_listenFd);
        return false;
    }
    m_socketPath = socketPath;
    // Mode 0600 limits who may connect, on top of the uid check in answer.
    if (::chmod(socketPath.c_str(), 0600) != 0 || ::listen(m_listenFd, 4) != 0) {
        closeIfOpen(m_listenFd);
        return false;
    }
    // The eventfd must exist before the thread starts, since serve polls it.
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_stopFd < 0) {
        closeIfOpen(m_listenFd);
        return false;
    }
    try {
        // The thread uses this object; the destructor joins it before any member is destroyed.
        m_listener = std::thread([this] { serve(); });
    } catch (const std::system_error& error) {
        debugLog("SingleInstance: couldn't start the listener: %s", error.what());
        // m_stopFd stays open here and is closed by the destructor.
        closeIfOpen(m_listenFd);
        return false;
    }
    return true;
}

// Blocks in poll with no timeout. A stop signal is checked before a pending connection, so a
// connection waiting at shutdown is dropped.
void SingleInstance::serve()
{
    for (;;) {
        pollfd watched[2] = {{m_listenFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            debugLog("SingleInstance: poll: %s", std::strerror(errno));
            return;
        }
        if (watched[1].revents != 0)
            return;
        if (watched[0].revents & POLLIN) {
            // A failed accept is ignored, and the loop polls again.
            const int connection = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                answer(connection);
                ::close(connection);
            }
        }
    }
}

void SingleInstance::answer(int connection)
{
    // The folder is private already; this also keeps out root's processes and other users when the
    // runtime folder came from a careless environment.
    ucred peer{};
    socklen_t length = sizeof(peer);
    // Only a peer with this process's effective uid is served; anything else is closed unread.
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid())
        return;
    std::string received;
    // A trailing '\r' is stripped, so "raise\r\n" counts too. Each "raise" line posts once, so
    // "raise\nraise\n" posts twice; any other line is ignored.
    const auto handleLine = [this](std::string line) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "raise")
            m_queue.post(UM_RAISE_WINDOW);
    };
    while (received.size() < kMaxRequestBytes) {
        pollfd watched[2] = {{connection, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        const int ready = ::poll(watched, 2, kReadTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        // A timeout of kReadTimeoutMs without data, or a stop signal, returns at once and drops
        // any partial line.
        if (ready <= 0 || watched[1].revents != 0)
            return;
        char buffer[64];
        const ssize_t count = ::recv(connection, buffer, sizeof(buffer), 0);
        if (count < 0 && errno == EINTR)
            continue;
        // Zero means the client closed, and an error ends reading too; both go on to the last-line
        // check below.
        if (count <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(count));
        std::size_t end;
        while ((end = received.find('\n')) != std::string::npos) {
            handleLine(received.substr(0, end));
            received.erase(0, end + 1);
        }
    }
    // A last line without its line feed counts once the client has closed.
    if (!received.empty() && received.size() < kMaxRequestBytes)
        handleLine(received);
}

} // namespace platform
