/*
 * Watches the library with inotify from one background thread and turns a burst of changes into
 * one call. The constructor opens the inotify handle and a stop pipe, watches each root and every
 * non-link folder below it, and then starts run; if either handle fails, no thread starts and
 * active() reports false. run polls both descriptors, moves a quiet deadline forward after each
 * batch of events, and calls settled once that deadline passes. readEvents adds watches for
 * folders as they are created or moved in. The destructor writes to the pipe to end run before
 * closing the descriptors.
 */
#include "service/library/LibraryWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace service {

namespace {

// IN_ONLYDIR makes adding a watch fail for anything that is not a directory; the SELF events
// report a watched folder that was itself deleted or moved.
constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                  IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

LibraryWatcher::LibraryWatcher(const std::vector<std::string>& roots, std::function<void()> settled)
    : m_settled(std::move(settled))
{
    // Nonblocking, so readEvents can drain the queue until read has nothing left to return.
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0 || pipe2(m_stopPipe, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "velmara-service: cannot watch the library folders: %s\n", std::strerror(errno));
        if (m_inotify >= 0)
            close(m_inotify);
        m_inotify = -1;
        return;
    }
    for (const std::string& root : roots)
        watchTree(root);
    m_thread = std::thread([this] { run(); });
}

LibraryWatcher::~LibraryWatcher()
{
    // The thread exists only if both handles opened; one byte on the pipe wakes poll in run, which
    // then returns, so join does not hang.
    if (m_thread.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const auto written = write(m_stopPipe[1], &stop, 1);
        m_thread.join();
    }
    for (const int fd : {m_inotify, m_stopPipe[0], m_stopPipe[1]})
        if (fd >= 0)
            close(fd);
}

void LibraryWatcher::watchTree(const std::string& folder)
{
    // Adding a folder that is already watched returns its existing descriptor, so the map entry is
    // overwritten rather than duplicated.
    const int wd = inotify_add_watch(m_inotify, folder.c_str(), kEvents);
    if (wd < 0) {
        std::fprintf(stderr, "velmara-service: cannot watch %s: %s\n", folder.c_str(), std::strerror(errno));
        return;
    }
    m_folders[wd] = folder;
    // Listing errors end the recursion quietly, and it goes as deep as the folders are nested.
    std::error_code ec;
    // Links are not followed: a folder linked in is rescanned when asked, not watched.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            watchTree(it->path().string());
}

bool LibraryWatcher::readEvents()
{
    bool changed = false;
    // One read can return several variable-length events, read in place, so the buffer is aligned
    // for the event struct.
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = read(m_inotify, buffer, sizeof buffer);
        // Once the queue is empty the nonblocking read fails, which ends the drain; any other
        // error ends it too.
        if (got <= 0)
            return changed;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Each record is the fixed header followed by len bytes of padded name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // IN_IGNORED arrives when a watch ends, such as when its folder is deleted; the
            // descriptor may be reused, so its entry is dropped and the event does not count as a
            // change.
            if (event->mask & IN_IGNORED) {
                m_folders.erase(event->wd);
                continue;
            }
            changed = true;
            const auto folder = m_folders.find(event->wd);
            // A folder created or moved into a watched one is watched at once, together with
            // everything below it.
            if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) &&
                folder != m_folders.end() && event->len > 0)
                watchTree(folder->second + "/" + event->name);
        }
    }
}

void LibraryWatcher::run()
{
    using Clock = std::chrono::steady_clock;
    bool pending = false;
    Clock::time_point quietAt;
    for (;;) {
        // -1 blocks until something happens; with a change pending, poll waits until the deadline
        // plus 1 ms, so rounding down to milliseconds cannot wake it just early, and never less
        // than zero.
        int timeoutMs = -1;
        if (pending)
            timeoutMs = static_cast<int>(std::max<std::int64_t>(
                0,
                std::chrono::duration_cast<std::chrono::milliseconds>(quietAt - Clock::now()).count() + 1));
        pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        const int ready = poll(fds, 2, timeoutMs);
        if (ready < 0 && errno != EINTR)
            return;
        // Any readiness on the pipe, including its write end being closed, means stop.
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) && readEvents()) {
            pending = true;
            // Each change restarts the 3 s quiet period, so a copy that lasts a minute gives one
            // call, 3 s after its last file.
            quietAt = Clock::now() + kSettleDelay;
        }
        if (pending && Clock::now() >= quietAt) {
            pending = false;
            m_settled();
        }
    }
}

} // namespace service
