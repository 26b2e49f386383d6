#include "service/library/LibraryRescanner.h"

#include "service/library/LibraryCatalogue.h"
#include "service/library/LibraryIndex.h"

#include <cstdio>

namespace service {

LibraryRescanner::LibraryRescanner(const ServiceOptions& options, Database& db, CatalogueHolder& catalogue,
                                   std::function<void()> afterScan)
    : m_options(options), m_db(db), m_catalogue(catalogue), m_afterScan(std::move(afterScan)),
      m_thread([this] { run(); })
{
}

LibraryRescanner::~LibraryRescanner()
{
    {
        const std::lock_guard lock(m_mutex);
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
    const std::uint64_t ticket = ++m_requested;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_served >= ticket || m_stopping; });
    return m_served >= ticket;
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
        lock.unlock();
        if (index.ready()) {
            Catalogue catalogue = LibraryCatalogue::rescan(m_options, index);
            if (catalogue.songs().empty())
                std::fprintf(stderr, "velmara-service: the library folders hold no music now\n");
            m_catalogue.replace(std::move(catalogue));
            if (m_afterScan)
                m_afterScan();
        } else {
            std::fprintf(stderr, "velmara-service: cannot keep the library index; rescan skipped\n");
        }
        lock.lock();
        m_served = answering;
        m_changed.notify_all();
    }
}

} // namespace service
