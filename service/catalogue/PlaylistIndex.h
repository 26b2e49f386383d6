#pragma once

#include "service/sound/SongSound.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace service {

class Catalogue;

// What choosing a playlist asks of one catalogue snapshot, worked out once when the snapshot is made:
// each song's artist, its artist's genre and its traits as small numbers, and the songs behind each
// artist, genre and trait, so a station visits the songs close to its seed rather than asking the
// catalogue about every song. Songs are named by their position in the catalogue's song list.
class PlaylistIndex
{
public:
    static constexpr int kNone = -1;

    explicit PlaylistIndex(const Catalogue& catalogue);

    std::size_t songCount() const { return m_songIds.size(); }
    int songId(std::size_t song) const { return m_songIds[song]; }
    std::optional<std::size_t> songAt(int songId) const;

    // The position of an artist in the catalogue's artist list; kNone for one not in it.
    int artistAt(int artistId) const;
    // The artist of a song, by position; kNone when the catalogue lacks it.
    int artistOf(std::size_t song) const { return m_artistOfSong[song]; }
    // A number for the genre of an artist (by position); equal genres give equal numbers.
    int genreOfArtist(int artist) const { return m_genreOfArtist[static_cast<std::size_t>(artist)]; }

    std::span<const int> traitsOf(std::size_t song) const { return m_traitsOfSong.of(song); }
    std::span<const int> songsOfArtist(int artist) const { return m_songsOfArtist.of(artist); }
    std::span<const int> songsOfGenre(int genre) const { return m_songsOfGenre.of(genre); }
    // A song appears once for each time it carries the trait.
    std::span<const int> songsWithTrait(int trait) const { return m_songsWithTrait.of(trait); }
    // The other artists an artist shares an album with: songs on one album, or the album's own artist.
    std::span<const int> albumFellows(int artist) const { return m_albumFellows.of(artist); }
    bool shareAnAlbum(int artist, int other) const;

    std::span<const int> explicitSongs() const { return m_explicitSongs; }
    // The songs the analysis has heard, in catalogue order, and how each sounds.
    std::span<const std::size_t> heardSongs() const { return m_heardSongs; }
    const SongSound::MeasureColumns& soundsHeard() const { return m_soundsHeard; }

private:
    // Lists of positions, one list per group, kept in one block.
    struct Groups
    {
        std::vector<std::size_t> starts{0};
        std::vector<int> members;

        static Groups of(const std::vector<std::vector<int>>& lists);
        std::span<const int> of(std::size_t group) const;
        std::span<const int> of(int group) const;
    };

    std::vector<int> m_songIds;
    std::vector<int> m_artistIds;
    std::vector<int> m_artistOfSong;
    std::vector<int> m_genreOfArtist;
    Groups m_traitsOfSong;
    Groups m_songsOfArtist;
    Groups m_songsOfGenre;
    Groups m_songsWithTrait;
    Groups m_albumFellows; // each list ascending
    std::vector<int> m_explicitSongs;
    std::vector<std::size_t> m_heardSongs;
    SongSound::MeasureColumns m_soundsHeard;
};

} // namespace service
