#include "service/catalogue/PlaylistMaker.h"
#include "service/sound/BatchExp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace service::testing {
namespace {

Song librarySong(int id, int album, int artist, const std::string& genre, int year)
{
    Song song;
    song.id = id;
    song.albumId = album;
    song.artistId = artist;
    song.name = "Song " + std::to_string(id);
    song.year = year;
    song.genres = {genre};
    song.traits = {genre + " music", "music of the " + std::to_string(year / 10 * 10) + "s"};
    return song;
}

SongSound sound(double tempo, double loudness, double brightness)
{
    SongSound made;
    made.tempoBpm = tempo;
    made.loudnessLufs = loudness;
    made.brightness = brightness;
    return made;
}

Station seeded(SeedKind kind, int seedId, std::int64_t rowId = 1)
{
    Station station;
    station.rowId = rowId;
    station.seedKind = kind;
    station.seedId = seedId;
    return station;
}

// A seed artist with an album on which a fellow sings one song, a compilation by "Various" that
// holds songs of the seed and of a second fellow, and a stranger of the fellows' genre and decade who
// shares no album with the seed. Each fellow and the stranger also have an album of their own.
Catalogue sharedAlbums()
{
    return Catalogue::ofLibrary({{1, "Seed", "Jazz"},
                                 {2, "Featured", "Rock"},
                                 {3, "Compiled", "Rock"},
                                 {4, "Stranger", "Rock"},
                                 {5, "Various", "Jazz"}},
                                {{10, 1, "Seed's album", "", 0},
                                 {20, 2, "Featured's own", "", 0},
                                 {30, 3, "Compiled's own", "", 0},
                                 {40, 4, "Stranger's own", "", 0},
                                 {50, 5, "Compilation", "", 0}},
                                {librarySong(100, 10, 1, "Jazz", 1975), librarySong(101, 10, 2, "Rock", 1995),
                                 librarySong(200, 20, 2, "Rock", 1995), librarySong(300, 30, 3, "Rock", 1995),
                                 librarySong(400, 40, 4, "Rock", 1995), librarySong(500, 50, 1, "Jazz", 1975),
                                 librarySong(501, 50, 3, "Rock", 1995)},
                                false);
}

TEST(StationChoiceTest, ArtistsWhoShareAnAlbumWithTheSeedsArtistComeBeforeStrangers)
{
    const Catalogue catalogue = sharedAlbums();
    const PlaylistMaker maker(catalogue);
    for (const Station& station : {seeded(SeedKind::Artist, 1), seeded(SeedKind::Song, 100)}) {
        std::mt19937 random(5);
        std::map<int, int> picks; // by song, over many one-song playlists
        for (int i = 0; i < 4000; ++i)
            ++picks[maker.choose(station, {}, {}, false, 1, random).at(0)];
        const std::string seed = ::testing::PrintToString(station.seedKind) + " station";
        // Featured's and Compiled's songs on their own albums: only the shared album relates them.
        EXPECT_GT(picks[200], 5 * picks[400]) << seed << ": " << ::testing::PrintToString(picks);
        EXPECT_GT(picks[300], 5 * picks[400]) << seed << ": " << ::testing::PrintToString(picks);
        EXPECT_GT(picks[400], 0) << seed; // the stranger stays within reach
    }
}

TEST(StationChoiceTest, AThumbsUpDrawsItsArtistsOtherSongsCloser)
{
    const Catalogue catalogue = sharedAlbums();
    const PlaylistMaker maker(catalogue);
    const auto picksOf501 = [&](const std::map<int, bool>& ratings) {
        std::mt19937 random(8);
        int picks = 0;
        for (int i = 0; i < 4000; ++i)
            picks += maker.choose(seeded(SeedKind::Artist, 1), {}, ratings, false, 1, random).at(0) == 501;
        return picks;
    };
    // Compiled's song on the compilation, before and after a thumbs up for Compiled's own song.
    const int before = picksOf501({});
    const int after = picksOf501({{300, true}});
    EXPECT_GT(after, before * 13 / 10) << before << " before, " << after << " after";
}

// The plain weighting the playlist maker stands for: every song asked for its affinity to every seed,
// then the keys log(u) / weight of each song, the largest winning; a thumbs up doubles its song and
// adds to the other songs of its artist.
std::vector<int> plainWeightedDraw(const PlaylistMaker& maker, const Catalogue& catalogue,
                                   const std::vector<Station>& seeds, const std::map<int, bool>& ratings,
                                   int count, std::mt19937& random)
{
    std::uniform_real_distribution<double> uniform(std::numeric_limits<double>::min(), 1.0);
    std::vector<std::pair<double, int>> keyed;
    for (const Song& song : catalogue.songs()) {
        const auto rating = ratings.find(song.id);
        if ((rating != ratings.end() && !rating->second) || song.explicitLyrics)
            continue;
        double weight = 0.1;
        for (const Station& seed : seeds)
            weight += maker.affinity(song, seed.seedKind, seed.seedId);
        if (rating != ratings.end())
            weight *= 2;
        else if (std::any_of(ratings.begin(), ratings.end(), [&](const auto& rated) {
                     return rated.second && catalogue.song(rated.first)->artistId == song.artistId;
                 }))
            weight += 2;
        keyed.emplace_back(std::log(uniform(random)) / weight, song.id);
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<int> chosen;
    for (int i = 0; i < count && i < static_cast<int>(keyed.size()); ++i)
        chosen.push_back(keyed[static_cast<std::size_t>(i)].second);
    return chosen;
}

TEST(StationChoiceTest, PicksAsOftenAsThePlainWeightedDrawWould)
{
    // Shared albums, genres, traits and sounds (one seed without tags, whose sound counts more),
    // an explicit song under the filter and songs rated up and down.
    std::vector<Song> songs;
    for (int i = 0; i < 14; ++i) {
        // Each artist has an album of its own; Two's album has a song of One, Four's a song of Three.
        const int album = i == 4 ? 11 : i == 6 ? 13 : 10 + i % 4;
        Song song = librarySong(100 + i, album, 1 + i % 4, i % 3 ? "Jazz" : "Rock", 1960 + 7 * i);
        if (i % 4 != 3)
            song.sound = sound(80 + 9 * i, -20 + i, 0.02 * i);
        songs.push_back(song);
    }
    songs[5].genres.clear();
    songs[5].traits.clear();
    songs[9].explicitLyrics = true;
    const Catalogue catalogue = Catalogue::ofLibrary(
        {{1, "One", "Jazz"}, {2, "Two", "Rock"}, {3, "Three", "Jazz"}, {4, "Four", "Pop"}},
        {{10, 1, "A", "", 0}, {11, 2, "B", "", 0}, {12, 3, "C", "", 0}, {13, 4, "D", "", 0}}, songs, false);
    const std::map<int, bool> ratings = {{101, true}, {102, false}, {110, true}};
    const PlaylistMaker maker(catalogue);

    const Station medleycast = seeded(SeedKind::Medleycast, 0, 9);
    const std::vector<Station> stations = {seeded(SeedKind::Artist, 2, 1), seeded(SeedKind::Song, 105, 2),
                                           seeded(SeedKind::Song, 112, 3), medleycast};
    constexpr int kDraws = 20000;
    constexpr int kCount = 3;
    for (const Station& station : stations) {
        const std::vector<Station> seeds = station.isMedleycast()
                                               ? std::vector<Station>(stations.begin(), stations.end() - 1)
                                               : std::vector<Station>{station};
        std::mt19937 random(31);
        std::map<int, int> fast, plain; // how many playlists hold each song
        for (int i = 0; i < kDraws; ++i) {
            for (const int id : maker.choose(station, stations, ratings, true, kCount, random))
                ++fast[id];
            for (const int id : plainWeightedDraw(maker, catalogue, seeds, ratings, kCount, random))
                ++plain[id];
        }
        for (const Song& song : catalogue.songs()) {
            const double p = (fast[song.id] + plain[song.id]) / (2.0 * kDraws);
            const double spread = std::sqrt(2 * p * (1 - p) / kDraws);
            EXPECT_NEAR(fast[song.id] / static_cast<double>(kDraws),
                        plain[song.id] / static_cast<double>(kDraws), 5 * spread + 1e-3)
                << "song " << song.id << " on station " << station.rowId;
        }
        EXPECT_EQ(fast[102] + fast[109], 0) << "rated down or explicit, on station " << station.rowId;
    }
}

TEST(StationChoiceTest, ASnapshotGivenASongsSoundChoosesByIt)
{
    // The catalogue in force is copied and amended as the analysis hears songs; the copy must choose
    // by the sound it was given, not by what the snapshot it came from had worked out.
    Song seed = librarySong(100, 10, 1, "Jazz", 1975);
    seed.genres.clear(); // untagged, so only its sound relates it to the others
    seed.traits.clear();
    Catalogue before = Catalogue::ofLibrary(
        {{1, "One", "Jazz"}, {2, "Two", "Rock"}, {3, "Three", "Pop"}},
        {{10, 1, "A", "", 0}, {20, 2, "B", "", 0}, {30, 3, "C", "", 0}},
        {seed, librarySong(200, 20, 2, "Rock", 1995), librarySong(300, 30, 3, "Pop", 2005)}, false);
    before.setSound(100, sound(120, -14, 0.1));
    before.setSound(200, sound(60, -30, 0.3));
    const Station station = seeded(SeedKind::Song, 100);
    const std::map<int, bool> seedRatedDown = {{100, false}};
    std::mt19937 random(8);
    ASSERT_EQ(PlaylistMaker(before).choose(station, {}, seedRatedDown, false, 2, random).size(), 2u);

    Catalogue after = before;
    after.setSound(300, sound(120, -14, 0.1));
    const PlaylistMaker maker(after);
    std::map<int, int> picks;
    for (int i = 0; i < 2000; ++i)
        ++picks[maker.choose(station, {}, seedRatedDown, false, 1, random).at(0)];
    // 300 now sounds as the seed does; 200 sounds nothing like it.
    EXPECT_GT(picks[300], 10 * picks[200]) << ::testing::PrintToString(picks);
}

TEST(BatchExpTest, AgreesWithTheScalarExpOverTheExponentsOfLikeness)
{
    // Lengths that leave a tail after the vector steps; exponents from no likeness to full likeness,
    // and below where doubles end.
    for (const std::size_t length : {std::size_t{1}, std::size_t{7}, std::size_t{1001}}) {
        std::vector<double> values;
        for (std::size_t i = 0; i < length; ++i)
            values.push_back(-760.0 * static_cast<double>(i) / static_cast<double>(length) - 0.001);
        std::vector<double> exps = values;
        BatchExp::inPlace(exps);
        for (std::size_t i = 0; i < length; ++i)
            EXPECT_NEAR(exps[i], std::exp(values[i]), 4e-15 * std::exp(values[i]) + 1e-320) << values[i];
    }
}

} // namespace
} // namespace service::testing
