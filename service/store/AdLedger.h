#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace service {

// What the ads have done since start: banner impressions and clicks, which banner comes next, and
// how many playlists each listener has fetched (every n-th leads with an audio ad).
class AdLedger
{
public:
    void countImpression(int bannerId);
    void countClick(int bannerId);
    std::map<int, int> impressions() const;
    std::map<int, int> clicks() const;

    // Banners in turn, 1 to count.
    int nextBanner(int count);

    // True when this playlist of the account is one that carries an ad.
    bool playlistCarriesAd(std::int64_t accountId, int adEvery);

private:
    mutable std::mutex m_mutex;
    std::map<int, int> m_impressions;
    std::map<int, int> m_clicks;
    int m_lastBanner = 0;
    std::map<std::int64_t, int> m_playlists;
};

} // namespace service
