/*
 * Checks the built-in catalogue and the playlist maker that draws from it. Each test opens a fresh
 * in-memory database and calls loadOrCreate on it, so every test starts from the catalogue as
 * written at a first start. The playlist tests add a fixed-seed random engine and a helper that
 * builds a station from a seed kind and id. Ratings are passed as a map from song id to thumbs up
 * (true) or thumbs down (false).
 */
#include "service/catalogue/Catalogue.h"
#include "service/catalogue/PlaylistMaker.h"

#include <gtest/gtest.h>

#include <set>

namespace service {
namespace {

class CatalogueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        // ":memory:" gives a database that lives only as long as db, so nothing carries over
        // between tests; on failure open fills error, which the assertion prints.
        db = Database::open(":memory:", error);
        ASSERT_TRUE(db) << error;
        // The database is empty here, so loadOrCreate has nothing to read and writes the
        // catalogue; the second test reads that back.
        catalogue = Catalogue::loadOrCreate(*db);
    }

    std::unique_ptr<Database> db;
    Catalogue catalogue;
};

TEST_F(CatalogueTest, HoldsEnoughDistinctArtistsSongsAndAds)
{
    EXPECT_GE(catalogue.artists().size(), 12u);
    EXPECT_GE(catalogue.songs().size(), 40u);
    EXPECT_FALSE(catalogue.ads().empty());
    EXPECT_FALSE(catalogue.banners().empty());
    std::set<std::string> artistNames, songNames;
    for (const Artist& artist : catalogue.artists())
        artistNames.insert(artist.name);
    for (const Song& song : catalogue.songs()) {
        songNames.insert(song.name);
        // Every song must carry between one and four traits.
        EXPECT_GE(song.traits.size(), 1u) << song.name;
        EXPECT_LE(song.traits.size(), 4u) << song.name;
        // ASSERT ends the test here, so the next line never dereferences a null album.
        ASSERT_NE(catalogue.album(song.albumId), nullptr);
        EXPECT_EQ(catalogue.album(song.albumId)->artistId, song.artistId);
    }
    // Sets drop duplicates, so equal sizes mean no two artists and no two songs share a name.
    EXPECT_EQ(artistNames.size(), catalogue.artists().size());
    EXPECT_EQ(songNames.size(), catalogue.songs().size());
}

TEST_F(CatalogueTest, ReadsBackWhatItWroteAtTheFirstStart)
{
    // A second load on the same db reads what SetUp wrote, and the loop compares it song by song
    // in the same order.
    const Catalogue again = Catalogue::loadOrCreate(*db);
    ASSERT_EQ(again.songs().size(), catalogue.songs().size());
    for (std::size_t i = 0; i < again.songs().size(); ++i) {
        EXPECT_EQ(again.songs()[i].name, catalogue.songs()[i].name);
        EXPECT_EQ(again.songs()[i].traits, catalogue.songs()[i].traits);
        EXPECT_EQ(again.songs()[i].explicitLyrics, catalogue.songs()[i].explicitLyrics);
    }
    // Ids 0 and the song count plus one find nothing, and song returns null for them.
    EXPECT_EQ(again.song(0), nullptr);
    EXPECT_EQ(again.song(static_cast<int>(again.songs().size()) + 1), nullptr);
}

class PlaylistMakerTest : public CatalogueTest
{
protected:
    Station station(SeedKind kind, int seedId) const
    {
        Station s;
        s.seedKind = kind;
        s.seedId = seedId;
        return s;
    }

    // The fixed seed makes every run draw the same playlists.
    std::mt19937 random{20240601};
};

TEST_F(PlaylistMakerTest, NeverChoosesSongsRatedDownOrExplicitOnesUnderTheFilter)
{
    const PlaylistMaker maker(catalogue);
    // Every song of artist 1 is rated down, so the artist-1 station has none of its own songs left
    // to pick.
    std::map<int, bool> ratings;
    for (const Song& song : catalogue.songs())
        if (song.artistId == 1)
            ratings[song.id] = false;
    const Station seed = station(SeedKind::Artist, 1);
    for (int i = 0; i < 100; ++i)
        for (const int id : maker.choose(seed, {}, ratings, true, 4, random)) {
            EXPECT_NE(catalogue.song(id)->artistId, 1);
            EXPECT_FALSE(catalogue.song(id)->explicitLyrics);
        }
}

TEST_F(PlaylistMakerTest, ChoosesDistinctSongsAndFewerOnlyWhenTheCatalogueRunsOut)
{
    const PlaylistMaker maker(catalogue);
    const std::vector<int> many = maker.choose(station(SeedKind::Song, 5), {}, {}, false, 20, random);
    // All 20 ids differ, so no song repeats within one playlist.
    EXPECT_EQ(std::set<int>(many.begin(), many.end()).size(), 20u);
    std::map<int, bool> allButTwo;
    for (const Song& song : catalogue.songs())
        if (song.id > 2)
            allButTwo[song.id] = false;
    // Only songs 1 and 2 escape the thumbs down, so asking for 4 gives back just those 2 rather
    // than repeats.
    EXPECT_EQ(maker.choose(station(SeedKind::Song, 5), {}, allButTwo, false, 4, random).size(), 2u);
}

TEST_F(PlaylistMakerTest, TheMedleycastDrawsFromTheSeedsOfEveryOtherStation)
{
    const PlaylistMaker maker(catalogue);
    // Two artists of different genres; their own songs should dominate the Medleycast.
    const Artist& first = catalogue.artists()[0];
    // Index 3 is taken for a genre different from index 0, which the next line checks rather than
    // assumes.
    const Artist& second = catalogue.artists()[3];
    ASSERT_NE(first.genre, second.genre);
    const std::vector<Station> stations = {station(SeedKind::Medleycast, 0),
                                           station(SeedKind::Artist, first.id),
                                           station(SeedKind::Artist, second.id)};
    // Counts picks by artist over 200 playlists of 4 songs, which is 800 picks in all.
    std::map<int, int> byArtist;
    for (int i = 0; i < 200; ++i)
        for (const int id : maker.choose(stations[0], stations, {}, false, 4, random))
            ++byArtist[catalogue.song(id)->artistId];
    // Above 100 of the 800 picks each: an even spread over twelve or more artists gives each at
    // most about 67.
    EXPECT_GT(byArtist[first.id], 100);
    EXPECT_GT(byArtist[second.id], 100);

    // With no other station, it plays from the whole catalogue.
    std::set<int> artists;
    for (int i = 0; i < 200; ++i)
        for (const int id : maker.choose(stations[0], {stations[0]}, {}, false, 4, random))
            artists.insert(catalogue.song(id)->artistId);
    // Every artist turns up somewhere in 800 picks, so the draw spans the whole catalogue.
    EXPECT_EQ(artists.size(), catalogue.artists().size());
}

} // namespace
} // namespace service
