#pragma once

#include "service/catalogue/CatalogueHolder.h"
#include "service/common/ServiceOptions.h"
#include "service/store/Database.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace service {

// What a rescanner does besides scanning; each runs on the rescan thread.
struct RescanHooks
{
    // Each time the rescanner puts a catalogue in force, with that catalogue; whole is false while
    // the scan that found it still runs.
    std::function<void(const Catalogue&, bool whole)> inForce;
    // After each scan whose result is in force.
    std::function<void()> afterScan;
    // After each file a scan has read; may hold the scan there for a while.
    std::function<void()> fileRead;
    // What plays while the folders hold no music (the invented catalogue); unset, an empty library
    // plays nothing.
    std::function<Catalogue()> whenEmpty;
    // The index goes in force as soon as a scan has stored its first batch, so that the first scan
    // of a large library plays some of it long before it ends.
    bool firstBatchInForce = false;
};

// Runs rescans of the library on a thread of its own, one at a time, and puts each result in
// force when it is complete. Requests that come while a scan runs are served by one more scan
// after it, so a change made during a scan is never missed.
class LibraryRescanner
{
public:
    LibraryRescanner(const ServiceOptions& options, Database& db, CatalogueHolder& catalogue,
                     RescanHooks hooks = {});
    ~LibraryRescanner();
    LibraryRescanner(const LibraryRescanner&) = delete;
    LibraryRescanner& operator=(const LibraryRescanner&) = delete;

    // Asks for a rescan and returns at once.
    void request();
    // Asks for a rescan and waits until one begun after the call is in force; false when the
    // service stopped first.
    bool rescanAndWait();

    // True while a scan runs or one is asked for.
    bool busy() const;
    // Files whose tags the running scan has read; 0 when none runs.
    std::size_t filesRead() const { return m_filesRead; }

private:
    void run();
    void putInForce(Catalogue catalogue, bool whole);

    const ServiceOptions& m_options;
    Database& m_db;
    CatalogueHolder& m_catalogue;
    RescanHooks m_hooks;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_requested = 0; // requests so far
    std::uint64_t m_served = 0;    // requests a finished scan has answered
    bool m_stopping = false;
    std::atomic<std::size_t> m_filesRead{0};
    std::thread m_thread;
};

} // namespace service
