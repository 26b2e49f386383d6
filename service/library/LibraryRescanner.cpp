/*
 * Runs library rescans on one worker thread, started by the constructor and joined by the
 * destructor. Callers raise a request counter under the mutex. The thread takes every request made
 * so far as one scan and runs the scan without the lock. It then puts the result in force through
 * the holder and the hooks, records those requests as served and wakes the waiters.
 */
#include "service/library/LibraryRescanner.h"

#include "service/library/LibraryCatalogue.h"
#include "service/library/LibraryIndex.h"

#include <cstdio>
#include <utility>

namespace service {

LibraryRescanner::LibraryRescanner(const ServiceOptions& options, Database& db, CatalogueHolder& catalogue,
                                   RescanHooks hooks)
    : m_options(options), m_db(db), m_catalogue(catalogue), m_hooks(std::move(hooks)),
      m_thread([this] { run(); })
{
}

LibraryRescanner::~LibraryRescanner()
{
    {
        const std::lock_guard lock(m_mutex);
        // Set under the mutex so the thread's wait cannot miss it. A running scan finishes before
        // the thread sees the flag, and join waits for that.
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void LibraryRescanner::request()
{
    {
        const std::lock_guard lock(m_mutex);
        ++m_requested;
    }
    m_changed.notify_all();
}

bool LibraryRescanner::rescanAndWait()
{
    std::unique_lock lock(m_mutex);
    // A running scan answers only the requests made before it began, so this ticket waits for the
    // next scan: with 3 requested and a scan answering 3, the ticket is 4 and served must reach 4.
    const std::uint64_t ticket = ++m_requested;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_served >= ticket || m_stopping; });
    return m_served >= ticket;
}

bool LibraryRescanner::busy() const
{
    const std::lock_guard lock(m_mutex);
    return m_requested > m_served && !m_stopping;
}

void LibraryRescanner::putInForce(Catalogue catalogue, bool whole)
{
    m_catalogue.replace(std::move(catalogue));
    if (m_hooks.inForce)
        m_hooks.inForce(*m_catalogue.current(), whole);
}

void LibraryRescanner::run()
{
    LibraryIndex index(m_db);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_requested > m_served || m_stopping; });
        if (m_stopping)
            return;
        // Everything asked for until now is answered by this scan, as it starts after the asking.
        const std::uint64_t answering = m_requested;
        // The lock is released for the scan, so request, busy and waiters are not held up by it.
        lock.unlock();
        if (index.ready()) {
            bool firstBatch = true;
            ScanHooks scanHooks;
            scanHooks.fileRead = [this](std::size_t read) {
                m_filesRead = read;
                if (m_hooks.fileRead)
                    m_hooks.fileRead();
            };
            if (m_hooks.firstBatchInForce)
                scanHooks.batchStored = [&](const StoredBatch&) {
                    // Only the first stored batch puts an early catalogue in force, and only when
                    // that catalogue holds songs.
                    if (!std::exchange(firstBatch, false))
                        return;
                    Catalogue early = index.catalogue(m_options.libraryAds);
                    if (!early.songs().empty())
                        putInForce(std::move(early), false);
                };
            Catalogue catalogue = LibraryCatalogue::rescan(m_options, index, scanHooks);
            m_filesRead = 0;
            if (!catalogue.songs().empty()) {
                putInForce(std::move(catalogue), true);
            } else if (m_hooks.whenEmpty) {
                std::fprintf(stderr, "velmara-service: no music yet: the invented catalogue plays\n");
                // Already in force, it stays, and the choices made from it with it.
                if (m_catalogue.current()->isLibrary())
                    putInForce(m_hooks.whenEmpty(), true);
            } else {
                std::fprintf(stderr, "velmara-service: the library folders hold no music now\n");
                putInForce(std::move(catalogue), true);
            }
            if (m_hooks.afterScan)
                m_hooks.afterScan();
        } else {
            std::fprintf(stderr, "velmara-service: cannot keep the library index; rescan skipped\n");
        }
        lock.lock();
        // Set even when the index was not ready, so waiters then get true with no new catalogue.
        m_served = answering;
        m_changed.notify_all();
    }
}

} // namespace service
