#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace service {

// The last songs each station handed out, so that a station does not repeat itself while other
// songs are left. Kept in memory: a restart forgets it.
class RecentSongs
{
public:
    static constexpr std::size_t kPerStation = 50;

    std::set<int> of(std::int64_t stationRowId) const;
    void add(std::int64_t stationRowId, const std::vector<int>& songIds);

private:
    mutable std::mutex m_mutex;
    std::map<std::int64_t, std::deque<int>> m_recent;
};

} // namespace service
