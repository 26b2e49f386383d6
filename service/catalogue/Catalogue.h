#pragma once

#include "service/sound/SongSound.h"
#include "service/store/Database.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace service {

class PlaylistIndex;

struct Artist
{
    int id = 0;
    std::string name;
    std::string genre;
};

struct Album
{
    int id = 0;
    int artistId = 0;
    std::string name;
    std::string folder;    // library only: where cover.* or folder.* may lie
    int pictureSongId = 0; // library only: a song of the album with an embedded picture
};

struct Song
{
    int id = 0;
    int albumId = 0;
    int artistId = 0;
    std::string name;
    bool explicitLyrics = false;
    std::vector<std::string> traits; // one to four, for explanations
    std::vector<std::string> genres; // library only
    int year = 0;                    // library only; 0 when unknown
    std::string file;                // library only: the music file itself, never handed out
    std::optional<SongSound> sound;  // library only, once the song was listened to
};

struct AudioAd
{
    int id = 0;
    std::string title;
    std::string company;
};

struct Banner
{
    int id = 0;
    std::string headline;
    std::string company;
};

// The music the service plays: either the invented catalogue, written into the database at the
// first start and read back at every later one, or the listener's library as its index describes
// it. Ids are ascending; the library's have gaps where songs vanished.
class Catalogue
{
public:
    // Without songs when the database could not store it.
    static Catalogue loadOrCreate(Database& db);

    // A catalogue of the listener's own music; ads and banners only when asked for.
    static Catalogue ofLibrary(std::vector<Artist> artists, std::vector<Album> albums,
                               std::vector<Song> songs, bool withAds);

    bool isLibrary() const { return m_library; }

    const std::vector<Artist>& artists() const { return m_artists; }
    const std::vector<Album>& albums() const { return m_albums; }
    const std::vector<Song>& songs() const { return m_songs; }
    const std::vector<AudioAd>& ads() const { return m_ads; }
    const std::vector<Banner>& banners() const { return m_banners; }

    // Null for an id that is not in the catalogue.
    const Artist* artist(int id) const { return find(m_artists, id); }
    const Album* album(int id) const { return find(m_albums, id); }
    const Song* song(int id) const { return find(m_songs, id); }
    const AudioAd* ad(int id) const { return find(m_ads, id); }
    const Banner* banner(int id) const { return find(m_banners, id); }

    // Gives a song what its analysis found; false for an id that is not in the catalogue.
    bool setSound(int songId, const SongSound& sound);

    // What choosing playlists needs of this snapshot, made on first use (CatalogueHolder makes it before
    // a snapshot comes into force) and kept while the snapshot lives.
    const PlaylistIndex& playlistIndex() const;

private:
    struct IndexOnce
    {
        std::once_flag made;
        std::shared_ptr<const PlaylistIndex> index;
    };

    static Catalogue generate();
    bool save(Database& db) const;
    static Catalogue load(Database& db);

    template <typename T>
    static const T* find(const std::vector<T>& items, int id)
    {
        const auto found = std::lower_bound(items.begin(), items.end(), id,
                                            [](const T& item, int key) { return item.id < key; });
        return found != items.end() && found->id == id ? &*found : nullptr;
    }

    std::vector<Artist> m_artists;
    std::vector<Album> m_albums;
    std::vector<Song> m_songs;
    std::vector<AudioAd> m_ads;
    std::vector<Banner> m_banners;
    bool m_library = false;
    // Copies share it until one of them changes its songs.
    std::shared_ptr<IndexOnce> m_playlistIndex = std::make_shared<IndexOnce>();
};

} // namespace service
