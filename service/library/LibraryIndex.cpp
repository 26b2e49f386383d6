/*
 * Keeps the library's songs, artists, albums and sound analyses in SQLite tables and turns the
 * present songs into a catalogue. Every method takes the database lock before touching the tables.
 * The scan reads files() to decide what to reread, marks vanished ids, then stores read files in
 * batches through a SongWriter made for each batch, which resolves artist and album ids and finds
 * moved songs. The analysis side reads unanalysed() and writes storeSound; catalogue() joins songs
 * with analyses that match their current size and mtime.
 */
#include "service/library/LibraryIndex.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <unordered_map>
#include <utility>

namespace service {

namespace {

// No row is deleted here: present = 0 marks a vanished song, so its id survives. library_sound
// remembers the size and mtime it analysed, so a changed file loses its analysis by no longer
// matching. Tempo and loudness may be NULL. The identity index serves the moved-song lookup on
// title, artist and album.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS library_artists(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS library_albums(id INTEGER PRIMARY KEY, artist_id INTEGER NOT NULL,
    name TEXT NOT NULL, UNIQUE(artist_id, name));
CREATE TABLE IF NOT EXISTS library_songs(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE,
    size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL, present INTEGER NOT NULL, title TEXT NOT NULL,
    artist_id INTEGER NOT NULL, album_id INTEGER NOT NULL, genres TEXT NOT NULL, year INTEGER NOT NULL,
    track INTEGER NOT NULL, duration_ms INTEGER NOT NULL, explicit INTEGER NOT NULL,
    picture INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS library_songs_identity ON library_songs(title, artist_id, album_id);
CREATE TABLE IF NOT EXISTS library_sound(song_id INTEGER PRIMARY KEY, size INTEGER NOT NULL,
    mtime_ns INTEGER NOT NULL, decoded INTEGER NOT NULL, tempo REAL, loudness REAL,
    loudness_range REAL NOT NULL, brightness REAL NOT NULL);
)";

// Genres are stored as one text joined with a character no tag value contains.
constexpr char kGenreSeparator = '\x1f';

// A move keeps the length within this margin: containers round it differently.
constexpr int kSameLengthMs = 1000;

std::string joinGenres(const std::vector<std::string>& genres)
{
    std::string text;
    for (const auto& genre : genres) {
        if (!text.empty())
            text.push_back(kGenreSeparator);
        text += genre;
    }
    return text;
}

// Undoes joinGenres; empty pieces are dropped, so an empty text gives no genres.
std::vector<std::string> splitGenres(const std::string& text)
{
    std::vector<std::string> genres;
    std::istringstream in(text);
    std::string genre;
    while (std::getline(in, genre, kGenreSeparator))
        if (!genre.empty())
            genres.push_back(genre);
    return genres;
}

// The reasons a song is played on a station, as the listener reads them.
std::vector<std::string> traitsOf(const std::vector<std::string>& genres, int year)
{
    // At most three genre traits, then a decade for a year of 1000 or more: genres Rock, Pop, Jazz
    // and Funk with year 1987 give "Rock music", "Pop music", "Jazz music" and "music of the
    // 1980s" (1987 / 10 * 10 = 1980). A year of 0 adds no decade.
    std::vector<std::string> traits;
    for (const auto& genre : genres)
        if (traits.size() < 3)
            traits.push_back(genre + " music");
    if (year >= 1000)
        traits.push_back("music of the " + std::to_string(year / 10 * 10) + "s");
    return traits;
}

} // namespace

LibraryIndex::LibraryIndex(Database& db) : m_db(db)
{
    const auto lock = m_db.lock();
    // A failure leaves m_ready false; load and the rescanner check ready() before using the index.
    m_ready = m_db.execute(kSchema);
}

std::map<std::string, IndexedFile> LibraryIndex::files()
{
    std::map<std::string, IndexedFile> files;
    const auto lock = m_db.lock();
    // Keyed by path so the scan can look each walked file up; present comes back as a bool from
    // the stored 0 or 1.
    for (auto row = m_db.prepare("SELECT path, id, size, mtime_ns, present FROM library_songs"); row.step();)
        files[row.columnText(0)] = {row.columnInt(1), row.columnInt(2), row.columnInt(3),
                                    row.columnInt(4) != 0};
    return files;
}

bool LibraryIndex::markVanished(const std::vector<std::int64_t>& ids)
{
    const auto lock = m_db.lock();
    Transaction transaction(m_db);
    bool ok = true;
    for (const std::int64_t id : ids)
        ok = ok && m_db.prepare("UPDATE library_songs SET present = 0 WHERE id = ?1").bind(1, id).run();
    return ok && transaction.commit();
}

namespace {

// What storing a batch of songs needs, prepared once for the batch: preparing a statement costs more
// than running it, and a batch names the same few artists and albums again and again.
class SongWriter
{
public:
    explicit SongWriter(Database& db)
        : m_insertArtist(db.prepare("INSERT OR IGNORE INTO library_artists(name) VALUES(?1)")),
          m_selectArtist(db.prepare("SELECT id FROM library_artists WHERE name = ?1")),
          m_insertAlbum(db.prepare("INSERT OR IGNORE INTO library_albums(artist_id, name) VALUES(?1, ?2)")),
          m_selectAlbum(db.prepare("SELECT id FROM library_albums WHERE artist_id = ?1 AND name = ?2")),
          m_selectPath(db.prepare("SELECT id FROM library_songs WHERE path = ?1")),
          m_selectMoved(
              db.prepare("SELECT id FROM library_songs WHERE present = 0 AND title = ?1 AND "
                         "artist_id = ?2 AND album_id = ?3 AND abs(duration_ms - ?4) < ?5 LIMIT 1")),
          m_update(db.prepare("UPDATE library_songs SET path = ?2, size = ?3, mtime_ns = ?4, present = 1, "
                              "title = ?5, artist_id = ?6, album_id = ?7, genres = ?8, year = ?9, "
                              "track = ?10, duration_ms = ?11, explicit = ?12, picture = ?13 WHERE id = ?1")),
          m_insert(db.prepare("INSERT INTO library_songs(path, size, mtime_ns, present, title, artist_id, "
                              "album_id, genres, year, track, duration_ms, explicit, picture) "
                              "VALUES(?2, ?3, ?4, 1, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)"))
    {
    }

    std::int64_t artistId(const std::string& name)
    {
        // Insert-or-ignore and then select yields the id whether the name is new or already
        // stored. The id is cached for the rest of the batch. When the select finds no row, 0 is
        // returned and not cached, so the next call tries again.
        if (const auto known = m_artists.find(name); known != m_artists.end())
            return known->second;
        // Reset first, as the statement is reused for every file of the batch.
        m_insertArtist.reset();
        m_insertArtist.bind(1, name).run();
        m_selectArtist.reset();
        const std::int64_t id = m_selectArtist.bind(1, name).step() ? m_selectArtist.columnInt(0) : 0;
        if (id)
            m_artists.emplace(name, id);
        return id;
    }

    std::int64_t albumId(std::int64_t artist, const std::string& name)
    {
        // Keyed by album artist and name, so two artists' albums of the same name stay apart.
        const auto key = std::make_pair(artist, name);
        if (const auto known = m_albums.find(key); known != m_albums.end())
            return known->second;
        m_insertAlbum.reset();
        m_insertAlbum.bind(1, artist).bind(2, name).run();
        m_selectAlbum.reset();
        const std::int64_t id =
            m_selectAlbum.bind(1, artist).bind(2, name).step() ? m_selectAlbum.columnInt(0) : 0;
        if (id)
            m_albums.emplace(key, id);
        return id;
    }

    // The song's id when the path is indexed already; 0 when it is not.
    std::int64_t songAt(const std::string& path)
    {
        m_selectPath.reset();
        return m_selectPath.bind(1, path).step() ? m_selectPath.columnInt(0) : 0;
    }

    // A vanished song with the same tags and nearly the same length: the file moved.
    std::int64_t movedSong(const TrackTags& tags, std::int64_t artist, std::int64_t album)
    {
        m_selectMoved.reset();
        // Matches only rows already marked vanished that have the same title, artist and album and
        // a length less than kSameLengthMs apart: 214800 ms against a stored 215400 ms (600 apart)
        // matches, 216500 ms (1100 apart) does not. With several candidates, LIMIT 1 takes one of
        // them.
        return m_selectMoved.bind(1, tags.title)
                       .bind(2, artist)
                       .bind(3, album)
                       .bind(4, tags.durationMs)
                       .bind(5, kSameLengthMs)
                       .step()
                   ? m_selectMoved.columnInt(0)
                   : 0;
    }

    // Writes the song under id, or as a new song when id is 0.
    bool write(std::int64_t id, const ReadFile& read, std::int64_t artist, std::int64_t album)
    {
        // The update binds ?1 to the id and sets present back to 1. The insert has no ?1, so both
        // share bindings 2 to 13.
        SqlStatement& write = id ? m_update : m_insert;
        write.reset();
        if (id)
            write.bind(1, id);
        const TrackTags& tags = read.tags;
        return write.bind(2, read.file.path)
            .bind(3, read.file.size)
            .bind(4, read.file.mtimeNs)
            .bind(5, tags.title)
            .bind(6, artist)
            .bind(7, album)
            .bind(8, joinGenres(tags.genres))
            .bind(9, tags.year)
            .bind(10, tags.trackNumber)
            .bind(11, tags.durationMs)
            .bind(12, tags.explicitLyrics ? 1 : 0)
            .bind(13, tags.hasPicture ? 1 : 0)
            .run();
    }

private:
    SqlStatement m_insertArtist, m_selectArtist, m_insertAlbum, m_selectAlbum;
    SqlStatement m_selectPath, m_selectMoved, m_update, m_insert;
    std::map<std::string, std::int64_t> m_artists;
    std::map<std::pair<std::int64_t, std::string>, std::int64_t> m_albums;
};

} // namespace

StoredBatch LibraryIndex::store(const std::vector<ReadFile>& batch)
{
    StoredBatch stored;
    const auto lock = m_db.lock();
    Transaction transaction(m_db);
    {
        // Its statements are done with before the commit.
        SongWriter writer(m_db);
        for (const ReadFile& read : batch) {
            const TrackTags& tags = read.tags;
            const std::int64_t artist = writer.artistId(tags.artist);
            // An album belongs to its album artist, so a compilation stays one album.
            const std::int64_t albumArtist =
                tags.albumArtist.empty() ? artist : writer.artistId(tags.albumArtist);
            const std::int64_t album = writer.albumId(albumArtist, tags.album);
            // A failed artist or album lookup skips this song and marks the batch not ok; the rest
            // of the batch is still stored and committed.
            if (!artist || !album) {
                stored.ok = false;
                continue;
            }
            // A path already indexed, present or not, is updated in place, so a file that comes
            // back at its old path keeps its id.
            std::int64_t id = writer.songAt(read.file.path);
            const bool known = id != 0;
            // Only a path new to the index may take over a vanished song; the match is rewritten
            // with the new path.
            if (!known)
                id = writer.movedSong(tags, artist, album);
            // An update of a known path counts as changed, a vanished song taken over counts as
            // moved, an insert counts as added; a failed write counts in none of them.
            if (!writer.write(id, read, artist, album))
                stored.ok = false;
            else if (known)
                ++stored.changed;
            else if (id)
                ++stored.moved;
            else
                ++stored.added;
        }
    }
    // Commit is tried even when some song failed, so the songs that were written are kept.
    stored.ok = transaction.commit() && stored.ok;
    return stored;
}

std::vector<SoundTask> LibraryIndex::unanalysed()
{
    std::vector<SoundTask> tasks;
    const auto lock = m_db.lock();
    // The join matches only an analysis made of the same size and mtime, so a song whose file
    // changed since its analysis shows up here again. Ordered by id.
    for (auto row = m_db.prepare("SELECT s.id, s.path, s.size, s.mtime_ns FROM library_songs s LEFT JOIN "
                                 "library_sound a ON a.song_id = s.id AND a.size = s.size AND "
                                 "a.mtime_ns = s.mtime_ns WHERE s.present = 1 AND a.song_id IS NULL "
                                 "ORDER BY s.id");
         row.step();)
        tasks.push_back(
            {static_cast<int>(row.columnInt(0)), row.columnText(1), row.columnInt(2), row.columnInt(3)});
    return tasks;
}

bool LibraryIndex::storeSound(const SoundTask& task, const std::optional<SongSound>& sound)
{
    const auto lock = m_db.lock();
    auto write = m_db.prepare("INSERT OR REPLACE INTO library_sound(song_id, size, mtime_ns, decoded, tempo, "
                              "loudness, loudness_range, brightness) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    // decoded is 1 only with a result. Without one, the size and mtime are still stored, and that
    // is what keeps unanalysed from offering the file again. The song_id key makes this replace
    // any older analysis.
    write.bind(1, static_cast<std::int64_t>(task.songId))
        .bind(2, task.size)
        .bind(3, task.mtimeNs)
        .bind(4, std::int64_t{sound ? 1 : 0});
    // Unknown tempo or loudness stays unbound and is read back by catalogue as absent.
    if (sound && sound->tempoBpm)
        write.bindReal(5, *sound->tempoBpm);
    if (sound && sound->loudnessLufs)
        write.bindReal(6, *sound->loudnessLufs);
    return write.bindReal(7, sound ? sound->loudnessRangeLu : 0.0)
        .bindReal(8, sound ? sound->brightness : 0.0)
        .run();
}

Catalogue LibraryIndex::catalogue(bool withAds)
{
    std::vector<Artist> artists;
    std::vector<Album> albums;
    std::vector<Song> songs;
    std::unordered_map<int, std::size_t> albumAt;
    std::unordered_map<int, std::map<std::string, int>> artistGenres;
    const auto lock = m_db.lock();
    // Only albums with at least one present song. albumAt maps an album id to its place in albums;
    // folder starts empty and no picture song is set yet.
    for (auto row = m_db.prepare("SELECT id, artist_id, name FROM library_albums WHERE id IN "
                                 "(SELECT album_id FROM library_songs WHERE present = 1)");
         row.step();) {
        albumAt[static_cast<int>(row.columnInt(0))] = albums.size();
        albums.push_back({static_cast<int>(row.columnInt(0)), static_cast<int>(row.columnInt(1)),
                          row.columnText(2), "", 0});
    }
    // Sorted by album, track and id, so each album's first song in track order sets the album's
    // folder, and the first song with an embedded picture becomes its picture song.
    for (auto row = m_db.prepare(
             "SELECT s.id, s.album_id, s.artist_id, s.title, s.explicit, s.genres, s.year, s.path, "
             "s.picture, a.decoded, a.tempo, a.loudness, a.loudness_range, a.brightness "
             "FROM library_songs s LEFT JOIN library_sound a ON a.song_id = s.id AND "
             "a.size = s.size AND a.mtime_ns = s.mtime_ns WHERE s.present = 1 "
             "ORDER BY s.album_id, s.track, s.id");
         row.step();) {
        Song song;
        song.id = static_cast<int>(row.columnInt(0));
        song.albumId = static_cast<int>(row.columnInt(1));
        song.artistId = static_cast<int>(row.columnInt(2));
        song.name = row.columnText(3);
        song.explicitLyrics = row.columnInt(4) != 0;
        song.genres = splitGenres(row.columnText(5));
        song.year = static_cast<int>(row.columnInt(6));
        song.file = row.columnText(7);
        song.traits = traitsOf(song.genres, song.year);
        // An analysis is attached only when the joined row says decoded; a failed or missing
        // analysis leaves sound empty.
        if (row.columnInt(9) != 0) {
            SongSound sound;
            if (!row.columnIsNull(10))
                sound.tempoBpm = row.columnReal(10);
            if (!row.columnIsNull(11))
                sound.loudnessLufs = row.columnReal(11);
            sound.loudnessRangeLu = row.columnReal(12);
            sound.brightness = row.columnReal(13);
            song.sound = sound;
        }
        if (const auto album = albumAt.find(song.albumId); album != albumAt.end()) {
            Album& entry = albums[album->second];
            if (entry.folder.empty())
                entry.folder = std::filesystem::path(song.file).parent_path().string();
            if (!entry.pictureSongId && row.columnInt(8) != 0)
                entry.pictureSongId = song.id;
        }
        for (const auto& genre : song.genres)
            ++artistGenres[song.artistId][genre];
        songs.push_back(std::move(song));
    }
    // Artists with a present song, plus album artists of albums that have one, so a compilation's
    // album artist is listed too.
    for (auto row = m_db.prepare(
             "SELECT id, name FROM library_artists WHERE id IN (SELECT artist_id FROM "
             "library_songs WHERE present = 1 UNION SELECT artist_id FROM library_albums WHERE id IN "
             "(SELECT album_id FROM library_songs WHERE present = 1))");
         row.step();) {
        Artist artist{static_cast<int>(row.columnInt(0)), row.columnText(1), ""};
        // An artist's genre is the one most of its songs carry.
        int best = 0;
        // The map visits genres in key order and only a strictly higher count wins, so a tie goes
        // to the genre that sorts first: Rock 3 and Jazz 3 give Jazz. An artist whose songs carry
        // no genres keeps an empty genre.
        for (const auto& [genre, count] : artistGenres[artist.id])
            if (count > best) {
                best = count;
                artist.genre = genre;
            }
        artists.push_back(std::move(artist));
    }
    return Catalogue::ofLibrary(std::move(artists), std::move(albums), std::move(songs), withAds);
}

} // namespace service
