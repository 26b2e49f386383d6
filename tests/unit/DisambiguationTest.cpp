/*
 * Checks how decideOnResults, decideOnArtistRow and decideOnSongRow turn four search counts into a
 * Disambiguation: create from a first hit, list, ask which kind, or report nothing. Each table row
 * holds the counts and the three outcomes expected from them, and one loop sends every row through
 * all three functions.
 */
#include "ui/Disambiguation.h"

#include <gtest/gtest.h>

namespace {

using D = Disambiguation;

// One table row: onResults is what the counts alone call for, while onArtistRow and onSongRow are
// what picking that row of the kind choice would do with the same counts.
struct Case
{
    const char* label;
    SearchCounts counts; // exact artists, exact songs, artists, songs
    D onResults;
    D onArtistRow;
    D onSongRow;
};

// Each case: what the results call for, and what each row of the choice would do with them.
constexpr Case kCases[] = {
    {"nothing found", {0, 0, 0, 0}, D::NoResults, D::ArtistList, D::SongList},
    {"one exact artist, no exact song",
     {1, 0, 1, 0},
     D::CreateFromFirstExactArtist,
     D::CreateFromFirstExactArtist,
     D::SongList},
    {"one exact artist among near ones and songs",
     {1, 0, 4, 3},
     D::CreateFromFirstExactArtist,
     D::CreateFromFirstExactArtist,
     D::SongList},
    {"two exact artists among five", {2, 0, 5, 0}, D::ArtistList, D::ArtistList, D::SongList},
    {"one exact song", {0, 1, 2, 1}, D::CreateFromFirstExactSong, D::ArtistList, D::CreateFromFirstExactSong},
    {"three exact songs", {0, 3, 0, 3}, D::SongList, D::ArtistList, D::SongList},
    {"exact artist and exact song",
     {1, 1, 1, 1},
     D::ChooseKind,
     D::CreateFromFirstExactArtist,
     D::CreateFromFirstExactSong},
    {"exact artists and exact songs", {2, 3, 4, 6}, D::ChooseKind, D::ArtistList, D::SongList},
    {"near artists and near songs", {0, 0, 1, 2}, D::ChooseKind, D::CreateFromFirstArtist, D::SongList},
    {"near artists and one near song", {0, 0, 3, 1}, D::ChooseKind, D::ArtistList, D::CreateFromFirstSong},
    {"one near artist only", {0, 0, 1, 0}, D::CreateFromFirstArtist, D::CreateFromFirstArtist, D::SongList},
    {"three near artists only", {0, 0, 3, 0}, D::ArtistList, D::ArtistList, D::SongList},
    {"one near song only", {0, 0, 0, 1}, D::CreateFromFirstSong, D::ArtistList, D::CreateFromFirstSong},
    {"several near songs only", {0, 0, 0, 7}, D::SongList, D::ArtistList, D::SongList},
    // Exact matches settle it even when near ones of the other kind abound.
    {"one exact song among many near artists",
     {0, 1, 40, 1},
     D::CreateFromFirstExactSong,
     D::ArtistList,
     D::CreateFromFirstExactSong},
    {"more hits than a list holds", {0, 0, 150, 0}, D::ArtistList, D::ArtistList, D::SongList},
};

TEST(Disambiguation, TheCountsDecideBetweenCreatingChoosingAndListing)
{
    for (const Case& c : kCases) {
        // Each failure is tagged with the case label, so a wrong row is named in the output rather
        // than only the loop's line.
        SCOPED_TRACE(c.label);
        // For {1, 1, 1, 1} the results call for ChooseKind, the artist row creates from the first
        // exact artist and the song row from the first exact song.
        EXPECT_EQ(decideOnResults(c.counts), c.onResults);
        EXPECT_EQ(decideOnArtistRow(c.counts), c.onArtistRow);
        EXPECT_EQ(decideOnSongRow(c.counts), c.onSongRow);
    }
}

} // namespace
