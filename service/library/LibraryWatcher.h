#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace service {

// Watches the library folders and every folder below them (inotify) and calls settled() once the
// changes have been quiet for the settle delay, so copying an album in causes one rescan, not
// one per file. Folders made later are watched as they appear.
class LibraryWatcher
{
public:
    static constexpr std::chrono::milliseconds kSettleDelay{3000};

    LibraryWatcher(const std::vector<std::string>& roots, std::function<void()> settled);
    ~LibraryWatcher();
    LibraryWatcher(const LibraryWatcher&) = delete;
    LibraryWatcher& operator=(const LibraryWatcher&) = delete;

    // False when the kernel gave no watch at all (the service then rescans only when asked).
    bool active() const { return m_inotify >= 0; }

private:
    void run();
    void watchTree(const std::string& folder);
    // True when anything in the library changed.
    bool readEvents();

    std::function<void()> m_settled;
    int m_inotify = -1;
    int m_stopPipe[2] = {-1, -1};
    std::map<int, std::string> m_folders; // watch descriptor to folder
    std::thread m_thread;
};

} // namespace service
