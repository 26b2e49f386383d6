#pragma once

#include "service/Database.h"

#include <string>
#include <vector>

namespace service {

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
};

struct Song
{
    int id = 0;
    int albumId = 0;
    int artistId = 0;
    std::string name;
    bool explicitLyrics = false;
    std::vector<std::string> traits; // one to four, for explanations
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

// The invented music the service plays. Written into the database at the first start and read back
// at every later one; ids are dense from 1.
class Catalogue
{
public:
    // Without songs when the database could not store it.
    static Catalogue loadOrCreate(Database& db);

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

private:
    static Catalogue generate();
    bool save(Database& db) const;
    static Catalogue load(Database& db);

    template <typename T>
    static const T* find(const std::vector<T>& items, int id)
    {
        return id >= 1 && static_cast<std::size_t>(id) <= items.size()
                   ? &items[static_cast<std::size_t>(id) - 1]
                   : nullptr;
    }

    std::vector<Artist> m_artists;
    std::vector<Album> m_albums;
    std::vector<Song> m_songs;
    std::vector<AudioAd> m_ads;
    std::vector<Banner> m_banners;
};

} // namespace service
