/*
 * Builds the index in one pass over artists and one over songs. Each group's song positions are
 * collected in nested vectors, then flattened into a Groups block. Genre and trait strings become
 * dense numbers in order of first appearance. Song and artist lookups binary-search id lists
 * copied in catalogue order, so they assume the catalogue keeps songs, artists and albums
 * ascending by id.
 */
#include "service/catalogue/PlaylistIndex.h"

#include "service/catalogue/Catalogue.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace service {

namespace {

// A new name gets the map's size before insertion as its number; emplace leaves an existing entry
// alone, so "rock", "jazz", "rock" give 0, 1, 0.
int numberFor(std::unordered_map<std::string, int>& numbers, const std::string& name)
{
    return numbers.emplace(name, static_cast<int>(numbers.size())).first->second;
}

// Sorting first lets unique, which drops only adjacent repeats, remove every duplicate.
void sortUnique(std::vector<int>& list)
{
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

} // namespace

// starts opens with 0, so group g spans starts[g] to starts[g+1]; lists {{3,4},{},{7}} give
// members {3,4,7} and starts {0,2,2,3}.
PlaylistIndex::Groups PlaylistIndex::Groups::of(const std::vector<std::vector<int>>& lists)
{
    Groups groups;
    groups.starts.reserve(lists.size() + 1);
    for (const auto& list : lists) {
        groups.members.insert(groups.members.end(), list.begin(), list.end());
        groups.starts.push_back(groups.members.size());
    }
    return groups;
}

std::span<const int> PlaylistIndex::Groups::of(std::size_t group) const
{
    if (group + 1 >= starts.size())
        return {};
    return std::span<const int>(members).subspan(starts[group], starts[group + 1] - starts[group]);
}

std::span<const int> PlaylistIndex::Groups::of(int group) const
{
    // Negative numbers such as kNone give an empty span instead of converting to a huge size_t.
    return group < 0 ? std::span<const int>() : of(static_cast<std::size_t>(group));
}

PlaylistIndex::PlaylistIndex(const Catalogue& catalogue)
{
    const std::vector<Artist>& artists = catalogue.artists();
    const std::vector<Song>& songs = catalogue.songs();

    std::unordered_map<std::string, int> genreNumbers, traitNumbers;
    for (const Artist& artist : artists) {
        m_artistIds.push_back(artist.id);
        m_genreOfArtist.push_back(numberFor(genreNumbers, artist.genre));
    }

    // songsOfGenre can be sized now because the artist loop has already numbered every genre;
    // songsWithTrait grows as traits are first met.
    std::vector<std::vector<int>> traitsOfSong(songs.size()), songsOfArtist(artists.size()),
        songsOfGenre(genreNumbers.size()), songsWithTrait, artistsOfAlbum(catalogue.albums().size());
    for (std::size_t at = 0; at < songs.size(); ++at) {
        const Song& song = songs[at];
        const int position = static_cast<int>(at);
        m_songIds.push_back(song.id);
        const int artist = artistAt(song.artistId);
        m_artistOfSong.push_back(artist);
        if (artist != kNone) {
            songsOfArtist[static_cast<std::size_t>(artist)].push_back(position);
            songsOfGenre[static_cast<std::size_t>(genreOfArtist(artist))].push_back(position);
        }
        for (const std::string& trait : song.traits) {
            const int number = numberFor(traitNumbers, trait);
            // Resizing after each numbering keeps one slot per trait seen so far, so the index
            // below is always in range.
            songsWithTrait.resize(traitNumbers.size());
            songsWithTrait[static_cast<std::size_t>(number)].push_back(position);
            traitsOfSong[at].push_back(number);
        }
        if (song.explicitLyrics)
            m_explicitSongs.push_back(position);
        if (song.sound) {
            // Both lists are appended together, so the i-th measure belongs to the i-th heard
            // song.
            m_heardSongs.push_back(at);
            m_soundsHeard.push_back(song.sound->measures());
        }
        const auto album =
            std::lower_bound(catalogue.albums().begin(), catalogue.albums().end(), song.albumId,
                             [](const Album& item, int id) { return item.id < id; });
        // A song whose album id is not found, or whose artist is unknown, adds nobody to an album.
        if (album != catalogue.albums().end() && album->id == song.albumId && artist != kNone)
            artistsOfAlbum[static_cast<std::size_t>(album - catalogue.albums().begin())].push_back(artist);
    }

    // Everyone on an album is a fellow of everyone else on it, its own artist included.
    std::vector<std::vector<int>> fellows(artists.size());
    for (std::size_t album = 0; album < artistsOfAlbum.size(); ++album) {
        std::vector<int>& onIt = artistsOfAlbum[album];
        // The album's owner joins even when only other artists sing on it; sortUnique then drops
        // the owner's duplicate when the owner also sings there.
        if (const int owner = artistAt(catalogue.albums()[album].artistId); owner != kNone)
            onIt.push_back(owner);
        sortUnique(onIt);
        for (const int artist : onIt)
            for (const int other : onIt)
                if (other != artist)
                    fellows[static_cast<std::size_t>(artist)].push_back(other);
    }
    // Each artist's list is sorted and deduplicated across albums, because shareAnAlbum
    // binary-searches it.
    for (auto& list : fellows)
        sortUnique(list);

    m_traitsOfSong = Groups::of(traitsOfSong);
    m_songsOfArtist = Groups::of(songsOfArtist);
    m_songsOfGenre = Groups::of(songsOfGenre);
    m_songsWithTrait = Groups::of(songsWithTrait);
    m_albumFellows = Groups::of(fellows);
}

std::optional<std::size_t> PlaylistIndex::songAt(int songId) const
{
    const auto found = std::lower_bound(m_songIds.begin(), m_songIds.end(), songId);
    if (found == m_songIds.end() || *found != songId)
        return std::nullopt;
    return static_cast<std::size_t>(found - m_songIds.begin());
}

int PlaylistIndex::artistAt(int artistId) const
{
    const auto found = std::lower_bound(m_artistIds.begin(), m_artistIds.end(), artistId);
    if (found == m_artistIds.end() || *found != artistId)
        return kNone;
    return static_cast<int>(found - m_artistIds.begin());
}

bool PlaylistIndex::shareAnAlbum(int artist, int other) const
{
    const std::span<const int> fellows = albumFellows(artist);
    return std::binary_search(fellows.begin(), fellows.end(), other);
}

} // namespace service
