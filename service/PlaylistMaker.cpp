#include "service/PlaylistMaker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace service {

namespace {

// Every playable song keeps a small chance, so a station with a narrow seed still fills its list.
constexpr double kBaseWeight = 0.1;
// What sounding alike adds to a song's weight beside a seed, at most.
constexpr double kSoundWeight = 3;
constexpr double kSoundWeightUntagged = 8;

int sharedTraits(const Song& a, const Song& b)
{
    return static_cast<int>(std::count_if(a.traits.begin(), a.traits.end(), [&b](const std::string& trait) {
        return std::find(b.traits.begin(), b.traits.end(), trait) != b.traits.end();
    }));
}

} // namespace

double PlaylistMaker::affinity(const Song& song, SeedKind kind, int seedId) const
{
    const Artist* artist = m_catalogue.artist(song.artistId);
    if (kind == SeedKind::Artist) {
        const Artist* seed = m_catalogue.artist(seedId);
        if (!seed)
            return 0;
        if (song.artistId == seed->id)
            return 6;
        return artist && artist->genre == seed->genre ? 2 : 0;
    }
    if (kind == SeedKind::Song) {
        const Song* seed = m_catalogue.song(seedId);
        if (!seed)
            return 0;
        const Artist* seedArtist = m_catalogue.artist(seed->artistId);
        double weight = song.id == seed->id ? 4 : song.artistId == seed->artistId ? 5 : 0;
        weight += 2 * sharedTraits(song, *seed);
        if (artist && seedArtist && artist->genre == seedArtist->genre)
            weight += 1;
        // How the songs sound counts most where the seed's tags say little of it.
        if (song.sound && seed->sound)
            weight += (seed->genres.empty() ? kSoundWeightUntagged : kSoundWeight) *
                      SongSound::likeness(*song.sound, *seed->sound);
        return weight;
    }
    return 0;
}

std::vector<int> PlaylistMaker::choose(const Station& station, const std::vector<Station>& allStations,
                                       const std::map<int, bool>& ratings, bool filterExplicit, int count,
                                       std::mt19937& random, const std::set<int>& recent) const
{
    std::vector<const Station*> seeds;
    if (station.isMedleycast()) {
        for (const Station& other : allStations)
            if (!other.isMedleycast())
                seeds.push_back(&other);
    } else {
        seeds.push_back(&station);
    }

    // Fresh songs first; the recent ones only fill what the fresh ones cannot.
    std::vector<int> fresh, again;
    std::vector<double> freshWeights, againWeights;
    for (const Song& song : m_catalogue.songs()) {
        const auto rating = ratings.find(song.id);
        if ((rating != ratings.end() && !rating->second) || (filterExplicit && song.explicitLyrics))
            continue;
        double weight = seeds.empty() ? 1.0 : kBaseWeight;
        for (const Station* seed : seeds)
            weight += affinity(song, seed->seedKind, seed->seedId);
        if (rating != ratings.end())
            weight *= 2;
        const bool isRecent = recent.count(song.id) != 0;
        (isRecent ? again : fresh).push_back(song.id);
        (isRecent ? againWeights : freshWeights).push_back(weight);
    }

    // One pass of weighted sampling without replacement: each song draws the key u^(1/weight)
    // and the largest keys win, which picks as drawing one song after another would.
    std::vector<int> chosen;
    for (auto* pool : {&fresh, &again}) {
        const std::vector<double>& weights = pool == &fresh ? freshWeights : againWeights;
        const std::size_t wanted =
            std::min(pool->size(), static_cast<std::size_t>(std::max(0, count)) - chosen.size());
        if (wanted == 0)
            continue;
        std::uniform_real_distribution<double> uniform(std::numeric_limits<double>::min(), 1.0);
        std::vector<std::pair<double, int>> keyed;
        keyed.reserve(pool->size());
        for (std::size_t i = 0; i < pool->size(); ++i)
            keyed.emplace_back(std::log(uniform(random)) / weights[i], (*pool)[i]);
        std::partial_sort(keyed.begin(), keyed.begin() + static_cast<std::ptrdiff_t>(wanted), keyed.end(),
                          [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t i = 0; i < wanted; ++i)
            chosen.push_back(keyed[i].second);
    }
    return chosen;
}

} // namespace service
