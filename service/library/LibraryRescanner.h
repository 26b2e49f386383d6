#pragma once

#include "service/catalogue/CatalogueHolder.h"
#include "service/common/ServiceOptions.h"
#include "service/store/Database.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace service {

// Runs rescans of the library on a thread of its own, one at a time, and puts each result in
// force when it is complete. Requests that come while a scan runs are served by one more scan
// after it, so a change made during a scan is never missed.
class LibraryRescanner
{
public:
    // afterScan runs on the rescan thread each time a scan's result is in force.
    LibraryRescanner(const ServiceOptions& options, Database& db, CatalogueHolder& catalogue,
                     std::function<void()> afterScan = {});
    ~LibraryRescanner();
    LibraryRescanner(const LibraryRescanner&) = delete;
    LibraryRescanner& operator=(const LibraryRescanner&) = delete;

    // Asks for a rescan and returns at once.
    void request();
    // Asks for a rescan and waits until one begun after the call is in force; false when the
    // service stopped first.
    bool rescanAndWait();

private:
    void run();

    const ServiceOptions& m_options;
    Database& m_db;
    CatalogueHolder& m_catalogue;
    std::function<void()> m_afterScan;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_requested = 0; // requests so far
    std::uint64_t m_served = 0;    // requests a finished scan has answered
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace service
