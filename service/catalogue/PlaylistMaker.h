#pragma once

#include "service/catalogue/Catalogue.h"
#include "service/catalogue/PlaylistIndex.h"
#include "service/store/StationStore.h"

#include <map>
#include <random>
#include <set>
#include <vector>

namespace service {

// Chooses the songs of a playlist. Songs close to a station's seed (same artist, artists sharing an
// album with it, shared traits, same genre, a like tempo, loudness and brightness) are likelier; songs
// rated down are never chosen, nor explicit ones while the filter is on. The Medleycast station draws
// from the seeds of all the listener's stations.
class PlaylistMaker
{
public:
    explicit PlaylistMaker(const Catalogue& catalogue)
        : m_catalogue(catalogue), m_index(catalogue.playlistIndex())
    {
    }

    // Up to count distinct song ids; fewer only when the catalogue has no more that may be played.
    // ratings maps song id to true for thumbs up, false for thumbs down. Songs in recent (the
    // station's last ones) come only once no other song is left to choose.
    std::vector<int> choose(const Station& station, const std::vector<Station>& allStations,
                            const std::map<int, bool>& ratings, bool filterExplicit, int count,
                            std::mt19937& random, const std::set<int>& recent = {}) const;

    // How close a song is to one station's seed; 0 for no relation. choose() weighs every song by
    // this, though it reaches only the songs close to each seed.
    double affinity(const Song& song, SeedKind kind, int seedId) const;

private:
    // Adds each song's affinity to one seed to its weight, visiting only the songs related to it.
    void addArtistAffinities(std::vector<double>& weights, int artistId) const;
    void addSongAffinities(std::vector<double>& weights, int songId) const;
    void addToSongsOf(std::vector<double>& weights, std::span<const int> songs, double amount) const;

    const Catalogue& m_catalogue;
    const PlaylistIndex& m_index;
};

} // namespace service
