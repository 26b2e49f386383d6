/*
 * Keeps in-memory ad counters behind one mutex. Each method locks it, so readers get a consistent
 * copy of a map, and all counts start again when the process restarts.
 */
#include "service/store/AdLedger.h"

namespace service {

void AdLedger::countImpression(int bannerId)
{
    const std::lock_guard lock(m_mutex);
    ++m_impressions[bannerId];
}

void AdLedger::countClick(int bannerId)
{
    const std::lock_guard lock(m_mutex);
    ++m_clicks[bannerId];
}

std::map<int, int> AdLedger::impressions() const
{
    const std::lock_guard lock(m_mutex);
    return m_impressions;
}

std::map<int, int> AdLedger::clicks() const
{
    const std::lock_guard lock(m_mutex);
    return m_clicks;
}

int AdLedger::nextBanner(int count)
{
    const std::lock_guard lock(m_mutex);
    // With count 3, successive calls give 1, 2, 3, 1. A count of 0 or less returns 0 and restarts
    // the turn.
    m_lastBanner = count > 0 ? m_lastBanner % count + 1 : 0;
    return m_lastBanner;
}

bool AdLedger::playlistCarriesAd(std::int64_t accountId, int adEvery)
{
    if (adEvery <= 0)
        return false;
    const std::lock_guard lock(m_mutex);
    // The counter is raised before the modulo, so with adEvery 3 the account's 3rd, 6th, 9th
    // playlists carry an ad. The earlier adEvery check keeps the modulo from dividing by zero.
    return ++m_playlists[accountId] % adEvery == 0;
}

} // namespace service
