#include "service/catalogue/PlaylistMaker.h"

#include "service/catalogue/WeightedDraw.h"

#include <algorithm>

namespace service {

namespace {

// Every playable song keeps a small chance, so a station with a narrow seed still fills its list.
constexpr double kBaseWeight = 0.1;
// What each relation to a seed adds to a song's weight.
constexpr double kSeedArtistSong = 6;  // artist station: the artist's own song
constexpr double kSeedArtistGenre = 2; // artist station: an artist of the same genre
constexpr double kSeedSong = 4;        // song station: the seed itself
constexpr double kSameArtist = 5;      // song station: another song of the seed's artist
constexpr double kSharedTrait = 2;     // song station: for each trait the seed has too
constexpr double kSameGenre = 1;       // song station: an artist of the same genre
constexpr double kAlbumFellow = 3;     // either: an artist who shares an album with the seed's
constexpr double kLikedArtist = 2;     // either: another song of an artist rated up on the station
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
    const auto fellows = [this](int artistId, int seedArtistId) {
        return artistId != seedArtistId &&
               m_index.shareAnAlbum(m_index.artistAt(artistId), m_index.artistAt(seedArtistId));
    };
    if (kind == SeedKind::Artist) {
        const Artist* seed = m_catalogue.artist(seedId);
        if (!seed)
            return 0;
        if (song.artistId == seed->id)
            return kSeedArtistSong;
        double weight = artist && artist->genre == seed->genre ? kSeedArtistGenre : 0;
        if (artist && fellows(artist->id, seed->id))
            weight += kAlbumFellow;
        return weight;
    }
    if (kind == SeedKind::Song) {
        const Song* seed = m_catalogue.song(seedId);
        if (!seed)
            return 0;
        const Artist* seedArtist = m_catalogue.artist(seed->artistId);
        double weight = song.id == seed->id ? kSeedSong : song.artistId == seed->artistId ? kSameArtist : 0;
        weight += kSharedTrait * sharedTraits(song, *seed);
        if (artist && seedArtist && artist->genre == seedArtist->genre)
            weight += kSameGenre;
        if (artist && seedArtist && fellows(artist->id, seedArtist->id))
            weight += kAlbumFellow;
        // How the songs sound counts most where the seed's tags say little of it.
        if (song.sound && seed->sound)
            weight += (seed->genres.empty() ? kSoundWeightUntagged : kSoundWeight) *
                      SongSound::likeness(*song.sound, *seed->sound);
        return weight;
    }
    return 0;
}

void PlaylistMaker::addToSongsOf(std::vector<double>& weights, std::span<const int> songs,
                                 double amount) const
{
    for (const int song : songs)
        weights[static_cast<std::size_t>(song)] += amount;
}

void PlaylistMaker::addArtistAffinities(std::vector<double>& weights, int artistId) const
{
    const int seed = m_index.artistAt(artistId);
    if (seed == PlaylistIndex::kNone)
        return;
    // The seed's own songs are of its genre too: together they come to their own weight.
    addToSongsOf(weights, m_index.songsOfGenre(m_index.genreOfArtist(seed)), kSeedArtistGenre);
    addToSongsOf(weights, m_index.songsOfArtist(seed), kSeedArtistSong - kSeedArtistGenre);
    for (const int fellow : m_index.albumFellows(seed))
        addToSongsOf(weights, m_index.songsOfArtist(fellow), kAlbumFellow);
}

void PlaylistMaker::addSongAffinities(std::vector<double>& weights, int songId) const
{
    const auto seedAt = m_index.songAt(songId);
    if (!seedAt)
        return;
    const Song& seed = m_catalogue.songs()[*seedAt];
    weights[*seedAt] += kSeedSong;
    if (const int artist = m_index.artistOf(*seedAt); artist != PlaylistIndex::kNone) {
        for (const int song : m_index.songsOfArtist(artist))
            if (static_cast<std::size_t>(song) != *seedAt)
                weights[static_cast<std::size_t>(song)] += kSameArtist;
        addToSongsOf(weights, m_index.songsOfGenre(m_index.genreOfArtist(artist)), kSameGenre);
        for (const int fellow : m_index.albumFellows(artist))
            addToSongsOf(weights, m_index.songsOfArtist(fellow), kAlbumFellow);
    }
    // Each trait the seed has counts once for every time a song carries it.
    std::vector<int> traits(m_index.traitsOf(*seedAt).begin(), m_index.traitsOf(*seedAt).end());
    std::sort(traits.begin(), traits.end());
    traits.erase(std::unique(traits.begin(), traits.end()), traits.end());
    for (const int trait : traits)
        addToSongsOf(weights, m_index.songsWithTrait(trait), kSharedTrait);
    // Every song heard has some likeness to the seed, so this visits them all.
    if (seed.sound)
        SongSound::addLikenesses(seed.sound->measures(), m_index.soundsHeard(), m_index.heardSongs(),
                                 seed.genres.empty() ? kSoundWeightUntagged : kSoundWeight, weights);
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

    // Each song's weight is what affinity() gives summed over the seeds, reached seed by seed.
    std::vector<double> weights(m_index.songCount(), seeds.empty() ? 1.0 : kBaseWeight);
    for (const Station* seed : seeds) {
        if (seed->seedKind == SeedKind::Artist)
            addArtistAffinities(weights, seed->seedId);
        else if (seed->seedKind == SeedKind::Song)
            addSongAffinities(weights, seed->seedId);
    }
    // A thumbs up draws the song closer, and its artist's other songs with it, once per artist.
    std::set<int> likedArtists;
    for (const auto& [songId, liked] : ratings)
        if (const auto at = m_index.songAt(songId); at && liked)
            if (const int artist = m_index.artistOf(*at); artist != PlaylistIndex::kNone)
                likedArtists.insert(artist);
    for (const int artist : likedArtists)
        addToSongsOf(weights, m_index.songsOfArtist(artist), kLikedArtist);
    for (const auto& [songId, liked] : ratings)
        if (const auto at = m_index.songAt(songId))
            weights[*at] = liked ? (weights[*at] - kLikedArtist) * 2 : 0;
    if (filterExplicit)
        for (const int song : m_index.explicitSongs())
            weights[static_cast<std::size_t>(song)] = 0;

    // Fresh songs first; the recent ones only fill what the fresh ones cannot.
    std::vector<std::size_t> again;
    std::vector<double> againWeights;
    for (const int songId : recent)
        if (const auto at = m_index.songAt(songId); at && weights[*at] > 0) {
            again.push_back(*at);
            againWeights.push_back(weights[*at]);
            weights[*at] = 0;
        }

    const std::size_t wanted = static_cast<std::size_t>(std::max(0, count));
    std::vector<int> chosen;
    for (const std::size_t song : WeightedDraw::draw(weights, wanted, random))
        chosen.push_back(m_index.songId(song));
    if (chosen.size() < wanted)
        for (const std::size_t drawn : WeightedDraw::draw(againWeights, wanted - chosen.size(), random))
            chosen.push_back(m_index.songId(again[drawn]));
    return chosen;
}

} // namespace service
