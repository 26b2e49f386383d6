/*
 * Turns a search's counts into the next step for the disambiguation screen. decideOnResults runs
 * once the results arrive. The row deciders run when the user picks the artist row or the song row
 * of the choice.
 */
#include "ui/Disambiguation.h"

namespace {

// One kind of hit on its own: its only entry is created, several make a list.
Disambiguation single(int count, Disambiguation create, Disambiguation list)
{
    return count == 1 ? create : list;
}

} // namespace

Disambiguation decideOnResults(const SearchCounts& counts)
{
    const int ea = counts.exactArtists;
    const int es = counts.exactSongs;
    // Exact hits of both kinds leave the choice to the user: 1 exact artist and 1 exact song still
    // ask.
    if (ea > 0 && es > 0)
        return Disambiguation::ChooseKind;
    if (ea > 0)
        return single(ea, Disambiguation::CreateFromFirstExactArtist, Disambiguation::ArtistList);
    if (es > 0)
        return single(es, Disambiguation::CreateFromFirstExactSong, Disambiguation::SongList);
    if (counts.artists > 0 && counts.songs > 0)
        return Disambiguation::ChooseKind;
    if (counts.artists > 0)
        return single(counts.artists, Disambiguation::CreateFromFirstArtist, Disambiguation::ArtistList);
    if (counts.songs > 0)
        return single(counts.songs, Disambiguation::CreateFromFirstSong, Disambiguation::SongList);
    return Disambiguation::NoResults;
}

Disambiguation decideOnArtistRow(const SearchCounts& counts)
{
    // Exact counts come first, so 1 exact artist among 5 artists creates that one without a list.
    if (counts.exactArtists == 1)
        return Disambiguation::CreateFromFirstExactArtist;
    if (counts.artists == 1)
        return Disambiguation::CreateFromFirstArtist;
    return Disambiguation::ArtistList;
}

Disambiguation decideOnSongRow(const SearchCounts& counts)
{
    if (counts.exactSongs == 1)
        return Disambiguation::CreateFromFirstExactSong;
    if (counts.songs == 1)
        return Disambiguation::CreateFromFirstSong;
    return Disambiguation::SongList;
}
