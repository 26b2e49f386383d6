#pragma once

// How many artists and songs a search found, and how many of each matched exactly.
struct SearchCounts
{
    int exactArtists = 0;
    int exactSongs = 0;
    int artists = 0;
    int songs = 0;
};

// What a search's counts call for: a station made at once from one entry, the choice between the
// artist and the song, one of the two lists, or nothing found.
enum class Disambiguation
{
    NoResults,
    ChooseKind,
    ArtistList,
    SongList,
    CreateFromFirstExactArtist,
    CreateFromFirstExactSong,
    CreateFromFirstArtist,
    CreateFromFirstSong,
};

// The decision as the results arrive: exact matches settle it when there are any; otherwise every
// hit counts. A single candidate of its kind is created without asking.
Disambiguation decideOnResults(const SearchCounts& counts);
// The choice's rows: a single artist (or song) is created at once, else its list is shown, even an
// empty one.
Disambiguation decideOnArtistRow(const SearchCounts& counts);
Disambiguation decideOnSongRow(const SearchCounts& counts);
