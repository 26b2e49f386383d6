/*
 * Keeps a per-station queue of the last kPerStation song ids behind a mutex. add appends and drops
 * the oldest. of returns a copy as a set, with repeats merged, and an empty set for an unknown
 * station.
 */
#include "service/catalogue/RecentSongs.h"

namespace service {

std::set<int> RecentSongs::of(std::int64_t stationRowId) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_recent.find(stationRowId);
    return found == m_recent.end() ? std::set<int>{}
                                   : std::set<int>(found->second.begin(), found->second.end());
}

void RecentSongs::add(std::int64_t stationRowId, const std::vector<int>& songIds)
{
    const std::lock_guard lock(m_mutex);
    std::deque<int>& recent = m_recent[stationRowId];
    recent.insert(recent.end(), songIds.begin(), songIds.end());
    while (recent.size() > kPerStation)
        recent.pop_front();
}

} // namespace service
