#pragma once

#include "service/catalogue/Catalogue.h"

#include <memory>
#include <mutex>

namespace service {

// The catalogue in force. A request takes one snapshot and keeps it to its end, so a rescan that
// finishes meanwhile changes nothing under it; the next request sees the new catalogue.
class CatalogueHolder
{
public:
    explicit CatalogueHolder(Catalogue catalogue)
        : m_current(std::make_shared<const Catalogue>(std::move(catalogue)))
    {
        m_current->playlistIndex();
    }

    std::shared_ptr<const Catalogue> current() const
    {
        const std::lock_guard lock(m_mutex);
        return m_current;
    }

    void replace(Catalogue catalogue)
    {
        const std::lock_guard writing(m_writeMutex);
        swapIn(std::make_shared<const Catalogue>(std::move(catalogue)));
    }

    // Puts in force a copy of the catalogue in force with change applied. Writers take turns, so a
    // rescan that lands meanwhile is amended rather than undone.
    template <typename Change>
    void amend(Change&& change)
    {
        const std::lock_guard writing(m_writeMutex);
        auto next = std::make_shared<Catalogue>(*current());
        change(*next);
        swapIn(std::move(next));
    }

private:
    void swapIn(std::shared_ptr<const Catalogue> next)
    {
        // Made here, on the writer's thread, so that no request waits for it.
        next->playlistIndex();
        const std::lock_guard lock(m_mutex);
        m_current.swap(next);
        // The old snapshot is released outside the lock when the last request holding it ends.
    }

    std::mutex m_writeMutex; // taken before m_mutex, never while requests wait on it
    mutable std::mutex m_mutex;
    std::shared_ptr<const Catalogue> m_current;
};

} // namespace service
