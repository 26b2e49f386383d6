/*
 * Builds the invented catalogue from fixed tables, writes it into the database in one transaction
 * and reads it back, and also wraps a listener's library in the same shape. loadOrCreate drives
 * the first start: it creates the tables and tries load, and only when no songs come back does it
 * run generate, then save, then load again. Every path leaves artists, albums and songs in
 * ascending id order, which the binary searches in find and setSound rely on. setSound and
 * playlistIndex share the IndexOnce holder: the index is built at most once per holder, and
 * changing a song's sound gives the catalogue a fresh holder so the index is built again from the
 * changed songs.
 */
#include "service/catalogue/Catalogue.h"

#include "service/catalogue/PlaylistIndex.h"

#include <algorithm>
#include <array>
#include <sstream>

namespace service {

namespace {

// Four traits per genre; generate picks a song's traits from these by index 0 to 3.
struct GenreTraits
{
    const char* genre;
    std::array<const char*, 4> traits;
};

// Every name here is made up for the stand-in service.
constexpr std::array<GenreTraits, 7> kGenres = {{
    {"Indie Rock",
     {"mellow rock instrumentation", "driving drum patterns", "angular guitar riffs",
      "a catchy sing-along chorus"}},
    {"Dream Pop",
     {"dreamy reverb-soaked guitars", "breathy vocals", "a slow, swaying tempo", "layered synth pads"}},
    {"Folk",
     {"acoustic rhythm guitars", "intimate storytelling lyrics", "a gentle fingerpicked melody",
      "close vocal harmonies"}},
    {"Electronica",
     {"electronica roots", "a pulsing four-on-the-floor beat", "analog synth arpeggios",
      "a hypnotic repeated motif"}},
    {"Soul",
     {"a soulful lead vocal", "a tight horn section", "a funky bass groove",
      "call-and-response backing vocals"}},
    {"Jazz",
     {"extended chord voicings", "a swinging ride cymbal", "an improvised saxophone solo",
      "a walking bass line"}},
    {"Chamber",
     {"string quartet arrangements", "a minor key tonality", "a slowly building crescendo",
      "piano-led instrumentation"}},
}};

// Traits any genre may draw on; generate reaches one when its pick is 4 and chooses it by song id
// modulo 4.
constexpr std::array<const char*, 4> kCommonTraits = {"a major key tonality", "a subtle use of vocal harmony",
                                                      "repetitive melodic phrasing",
                                                      "a bright, clear production"};

// genre indexes kGenres, and each non-null album name becomes one album of up to three songs.
struct ArtistSeed
{
    const char* name;
    int genre;
    std::array<const char*, 2> albums; // the second may be null
};

// Ten artists with one album and four with two make 18 albums; at three songs each they use
// exactly the 54 titles below, so no album comes out short.
constexpr std::array<ArtistSeed, 14> kArtists = {{
    {"The Marrow Lanterns", 0, {"Paper Lighthouse", "Quiet Engines"}},
    {"Juno Vale", 1, {"Glasshouse Summer", nullptr}},
    {"Harbor Moth Choir", 2, {"Saltwater Hymnal", nullptr}},
    {"Nightjar Avenue", 3, {"Neon Cartography", "Afterhours Transit"}},
    {"Ossian Fell", 2, {"Lantern Ridge", nullptr}},
    {"Rue Kestrel", 4, {"Velvet Alarm Clock", "Sunday Static"}},
    {"The Tidewater Ghosts", 0, {"Low Tide Parade", nullptr}},
    {"Mina Saltmarsh", 5, {"Blue Hour Ledger", "Midnight Almanac"}},
    {"Velvet Orchard", 1, {"Honey Satellite", nullptr}},
    {"Lumen & Ash", 6, {"Cathedral of Small Things", nullptr}},
    {"Brassknuckle Parade", 4, {"Copper Sunrise", nullptr}},
    {"Oren Halloway Trio", 5, {"Streetlamp Sessions", nullptr}},
    {"Static Meridian", 3, {"Pulse Atlas", nullptr}},
    {"Paloma Drift", 6, {"Winter Arithmetic", nullptr}},
}};

// Handed out in order across all albums, so an album's titles follow its artist's place in
// kArtists.
constexpr std::array<const char*, 54> kSongTitles = {"Lighthouse Keeper's Daughter",
                                                     "Static on the Stairwell",
                                                     "Moth Wings",
                                                     "Engines in the Rain",
                                                     "Carousel Weather",
                                                     "Third Floor Window",
                                                     "Glasshouse",
                                                     "Pale Marigold",
                                                     "Summer in Reverse",
                                                     "Hymn for the Ferryman",
                                                     "Tidepool Lullaby",
                                                     "Salt and Candlewax",
                                                     "Neon Compass",
                                                     "Parallel Avenues",
                                                     "Cartographer's Dream",
                                                     "Last Train to Nowhere Special",
                                                     "Sodium Lights",
                                                     "Night Bus Reverie",
                                                     "Ridge Line",
                                                     "Lantern Season",
                                                     "The Miller's Ballad",
                                                     "Snooze Button Blues",
                                                     "Velvet Alarm",
                                                     "Wake Up Slow",
                                                     "Sunday Static",
                                                     "Radio in the Kitchen",
                                                     "Porch Light Groove",
                                                     "Low Tide Parade",
                                                     "Seaweed Crown",
                                                     "Ghosts of the Boardwalk",
                                                     "Blue Hour",
                                                     "Ledger of Small Hours",
                                                     "Inkwell Waltz",
                                                     "Almanac of Owls",
                                                     "Midnight Arithmetic",
                                                     "Cobblestone Swing",
                                                     "Honey Satellite",
                                                     "Orbiting Peaches",
                                                     "Slow Motion Orchard",
                                                     "Cathedral of Small Things",
                                                     "Dust in the Nave",
                                                     "Quartet for a Broken Clock",
                                                     "Copper Sunrise",
                                                     "Brass in the Morning",
                                                     "Parade Route",
                                                     "Streetlamp Serenade",
                                                     "Puddle Jumper",
                                                     "Late Tram Home",
                                                     "Pulse Atlas",
                                                     "Latitude Zero",
                                                     "Grid of Stars",
                                                     "Winter Arithmetic",
                                                     "Frost Theorem",
                                                     "Snowfall in Four Parts"};

// Shared by the invented catalogue and by a library catalogue that asks for ads; both copy every
// entry.
const std::array<AudioAd, 3> kAds = {{
    {1, "Grand Opening Weekend", "Bramblewood Coffee Roasters"},
    {2, "Fresh Laundry, Zero Effort", "Sudsy Cloud Laundromat"},
    {3, "Learn the Ukulele in Thirty Days", "Quillfeather Music School"},
}};

const std::array<Banner, 4> kBanners = {{
    {1, "Two lattes for the price of one", "Bramblewood Coffee Roasters"},
    {2, "Spring tune-up, half price", "Northwind Bicycles"},
    {3, "Your laundry, folded by noon", "Sudsy Cloud Laundromat"},
    {4, "First ukulele lesson free", "Quillfeather Music School"},
}};

// Every statement uses IF NOT EXISTS, so loadOrCreate can run it at each start without touching
// stored rows.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS artists(id INTEGER PRIMARY KEY, name TEXT NOT NULL, genre TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS albums(id INTEGER PRIMARY KEY, artist_id INTEGER NOT NULL, name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS songs(id INTEGER PRIMARY KEY, album_id INTEGER NOT NULL, artist_id INTEGER NOT NULL,
    name TEXT NOT NULL, explicit INTEGER NOT NULL, traits TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS audio_ads(id INTEGER PRIMARY KEY, title TEXT NOT NULL, company TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS banners(id INTEGER PRIMARY KEY, headline TEXT NOT NULL, company TEXT NOT NULL);
)";

// Traits are stored as one text joined with a character no trait contains.
constexpr char kTraitSeparator = '|';

// The separator goes only between traits, so {"a", "b"} becomes "a|b" and an empty list becomes an
// empty text.
std::string joinTraits(const std::vector<std::string>& traits)
{
    std::string text;
    for (const auto& trait : traits) {
        if (!text.empty())
            text.push_back(kTraitSeparator);
        text += trait;
    }
    return text;
}

// getline yields the pieces between separators and empty pieces are dropped, so an empty text
// gives no traits and "a||b" gives two.
std::vector<std::string> splitTraits(const std::string& text)
{
    std::vector<std::string> traits;
    std::istringstream in(text);
    std::string trait;
    while (std::getline(in, trait, kTraitSeparator))
        if (!trait.empty())
            traits.push_back(trait);
    return traits;
}

} // namespace

// Each id is the vector's size plus one at the time of the push, so every table counts up from 1
// without gaps in the order it is filled, as find needs.
Catalogue Catalogue::generate()
{
    Catalogue catalogue;
    // One index into kSongTitles across all albums, so each title is used once; the loop's bound
    // keeps it inside the table.
    std::size_t title = 0;
    for (const ArtistSeed& seed : kArtists) {
        const int artistId = static_cast<int>(catalogue.m_artists.size()) + 1;
        const GenreTraits& genre = kGenres[static_cast<std::size_t>(seed.genre)];
        catalogue.m_artists.push_back({artistId, seed.name, genre.genre});
        for (const char* albumName : seed.albums) {
            // A null second album means the artist has just one.
            if (!albumName)
                continue;
            const int albumId = static_cast<int>(catalogue.m_albums.size()) + 1;
            // Generated albums get no folder and no picture song.
            catalogue.m_albums.push_back({albumId, artistId, albumName, "", 0});
            for (int track = 0; track < 3 && title < kSongTitles.size(); ++track, ++title) {
                Song song;
                song.id = static_cast<int>(catalogue.m_songs.size()) + 1;
                song.albumId = albumId;
                song.artistId = artistId;
                song.name = kSongTitles[title];
                // Songs 3, 10, 17 and every seventh after them are marked explicit.
                song.explicitLyrics = song.id % 7 == 3;
                // One to four traits, mostly from the genre, so that songs of a genre share some.
                const std::size_t count = static_cast<std::size_t>(song.id % 4) + 1;
                for (std::size_t i = 0; i < count; ++i) {
                    // Steps of 3 modulo 5 give different picks for up to four traits. Song 6, an
                    // Indie Rock song: count is 3 and picks are 1, 4 and 2, so it gets driving
                    // drum patterns, the common trait 6 % 4 = 2 (repetitive melodic phrasing) and
                    // angular guitar riffs.
                    const std::size_t pick = (static_cast<std::size_t>(song.id) + i * 3) % 5;
                    const char* trait =
                        pick < 4 ? genre.traits[pick] : kCommonTraits[static_cast<std::size_t>(song.id) % 4];
                    // Skips a trait already chosen, so the stored list has no repeats.
                    if (std::find(song.traits.begin(), song.traits.end(), trait) == song.traits.end())
                        song.traits.emplace_back(trait);
                }
                catalogue.m_songs.push_back(std::move(song));
            }
        }
    }
    // Ads and banners are the same fixed set for every generated catalogue.
    catalogue.m_ads.assign(kAds.begin(), kAds.end());
    catalogue.m_banners.assign(kBanners.begin(), kBanners.end());
    return catalogue;
}

// Takes the database lock before opening the transaction and keeps both for every insert; ids are
// written as generated, so load reads back the same ids.
bool Catalogue::save(Database& db) const
{
    const auto lock = db.lock();
    Transaction transaction(db);
    bool stored = true;
    for (const Artist& artist : m_artists) {
        auto insert = db.prepare("INSERT INTO artists(id, name, genre) VALUES(?1, ?2, ?3)");
        // Once stored is false, && skips the bind and run calls, so after the first failed insert
        // no further row is written in any table.
        stored = stored && insert.bind(1, artist.id).bind(2, artist.name).bind(3, artist.genre).run();
    }
    for (const Album& album : m_albums) {
        auto insert = db.prepare("INSERT INTO albums(id, artist_id, name) VALUES(?1, ?2, ?3)");
        stored = stored && insert.bind(1, album.id).bind(2, album.artistId).bind(3, album.name).run();
    }
    for (const Song& song : m_songs) {
        auto insert = db.prepare("INSERT INTO songs(id, album_id, artist_id, name, explicit, traits) "
                                 "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        // explicit is stored as 0 or 1 and traits as one joined text, which load turns back into a
        // list with splitTraits.
        stored = stored && insert.bind(1, song.id)
                               .bind(2, song.albumId)
                               .bind(3, song.artistId)
                               .bind(4, song.name)
                               .bind(5, song.explicitLyrics ? 1 : 0)
                               .bind(6, joinTraits(song.traits))
                               .run();
    }
    for (const AudioAd& ad : m_ads) {
        auto insert = db.prepare("INSERT INTO audio_ads(id, title, company) VALUES(?1, ?2, ?3)");
        stored = stored && insert.bind(1, ad.id).bind(2, ad.title).bind(3, ad.company).run();
    }
    for (const Banner& banner : m_banners) {
        auto insert = db.prepare("INSERT INTO banners(id, headline, company) VALUES(?1, ?2, ?3)");
        stored = stored && insert.bind(1, banner.id).bind(2, banner.headline).bind(3, banner.company).run();
    }
    // A catalogue stored in part is rolled back whole: the next start generates it again.
    return stored && transaction.commit();
}

// Reads each table in id order under the database lock; an empty database gives a catalogue
// without rows, which loadOrCreate takes as the sign to generate one. m_library stays false.
Catalogue Catalogue::load(Database& db)
{
    Catalogue catalogue;
    const auto lock = db.lock();
    for (auto row = db.prepare("SELECT id, name, genre FROM artists ORDER BY id"); row.step();)
        catalogue.m_artists.push_back(
            {static_cast<int>(row.columnInt(0)), row.columnText(1), row.columnText(2)});
    // Albums get no folder or picture song, as in generate.
    for (auto row = db.prepare("SELECT id, artist_id, name FROM albums ORDER BY id"); row.step();)
        catalogue.m_albums.push_back({static_cast<int>(row.columnInt(0)), static_cast<int>(row.columnInt(1)),
                                      row.columnText(2), "", 0});
    for (auto row =
             db.prepare("SELECT id, album_id, artist_id, name, explicit, traits FROM songs ORDER BY id");
         row.step();) {
        // Fields follow the SELECT's column order; genres, year, file and sound, which only a
        // library fills, are left empty, 0 and unset.
        catalogue.m_songs.push_back({static_cast<int>(row.columnInt(0)),
                                     static_cast<int>(row.columnInt(1)),
                                     static_cast<int>(row.columnInt(2)),
                                     row.columnText(3),
                                     row.columnInt(4) != 0,
                                     splitTraits(row.columnText(5)),
                                     {},
                                     0,
                                     "",
                                     std::nullopt});
    }
    for (auto row = db.prepare("SELECT id, title, company FROM audio_ads ORDER BY id"); row.step();)
        catalogue.m_ads.push_back({static_cast<int>(row.columnInt(0)), row.columnText(1), row.columnText(2)});
    for (auto row = db.prepare("SELECT id, headline, company FROM banners ORDER BY id"); row.step();)
        catalogue.m_banners.push_back(
            {static_cast<int>(row.columnInt(0)), row.columnText(1), row.columnText(2)});
    return catalogue;
}

// Binary search by id, valid because songs are kept in ascending order; an id not found changes
// nothing.
bool Catalogue::setSound(int songId, const SongSound& sound)
{
    const auto found = std::lower_bound(m_songs.begin(), m_songs.end(), songId,
                                        [](const Song& song, int key) { return song.id < key; });
    if (found == m_songs.end() || found->id != songId)
        return false;
    found->sound = sound;
    // A new holder parts this catalogue from copies that shared the old one: their index stays as
    // it was, and this one builds its own from the updated songs on next use.
    m_playlistIndex = std::make_shared<IndexOnce>();
    return true;
}

// Builds the index from this catalogue on the first call, once even when several threads call
// together; later calls return the same object. The method is const yet fills the holder, which it
// reaches through a shared pointer.
const PlaylistIndex& Catalogue::playlistIndex() const
{
    std::call_once(m_playlistIndex->made,
                   [this] { m_playlistIndex->index = std::make_shared<const PlaylistIndex>(*this); });
    return *m_playlistIndex->index;
}

// The library's vectors may arrive in any order; sorting by id here lets artist, album, song and
// setSound search them. Ids stay as given, gaps included.
Catalogue Catalogue::ofLibrary(std::vector<Artist> artists, std::vector<Album> albums,
                               std::vector<Song> songs, bool withAds)
{
    Catalogue catalogue;
    const auto byId = [](const auto& a, const auto& b) { return a.id < b.id; };
    std::sort(artists.begin(), artists.end(), byId);
    std::sort(albums.begin(), albums.end(), byId);
    std::sort(songs.begin(), songs.end(), byId);
    catalogue.m_artists = std::move(artists);
    catalogue.m_albums = std::move(albums);
    catalogue.m_songs = std::move(songs);
    if (withAds) {
        catalogue.m_ads.assign(kAds.begin(), kAds.end());
        catalogue.m_banners.assign(kBanners.begin(), kBanners.end());
    }
    // Only ofLibrary sets this; generated and loaded catalogues keep false.
    catalogue.m_library = true;
    return catalogue;
}

Catalogue Catalogue::loadOrCreate(Database& db)
{
    {
        // The lock covers only creating the tables and is released at the block's end, since load
        // and save take it themselves.
        const auto lock = db.lock();
        db.execute(kSchema);
    }
    Catalogue catalogue = load(db);
    // Any stored song means an earlier start saved the catalogue, which is then used as it is.
    if (!catalogue.m_songs.empty())
        return catalogue;
    // When saving fails, an empty catalogue is returned instead of the generated one, so what is
    // served matches what the database holds.
    if (!generate().save(db))
        return Catalogue();
    // Reading back after the save gives the same catalogue any later start would load.
    return load(db);
}

} // namespace service
