/*
 * Keeps stations, per-station song feedback and bookmarks in SQLite tables created by the
 * constructor. Each method holds the database lock for its whole span, prepares one statement,
 * binds its values and turns rows into Station values or small maps. Stations and bookmarks hang
 * off accounts and feedback hangs off station rows; the ON DELETE CASCADE clauses act because
 * Database::open turns foreign keys on. Write methods report only whether SQLite completed the
 * statement.
 */
#include "service/store/StationStore.h"

#include "service/common/SecureRandom.h"

#include <ctime>

namespace service {

namespace {

// IF NOT EXISTS lets the schema run on every start against an existing file. The feedback key
// (station, song_id) keeps one rating per song per station, which setFeedback's upsert relies on,
// and the bookmarks key turns a repeated bookmark into a conflict.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS stations(
    id INTEGER PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    station_id TEXT NOT NULL UNIQUE,
    station_token TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    seed_kind INTEGER NOT NULL,
    seed_id INTEGER NOT NULL,
    shared INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS feedback(
    station INTEGER NOT NULL REFERENCES stations(id) ON DELETE CASCADE,
    song_id INTEGER NOT NULL,
    positive INTEGER NOT NULL,
    given_at INTEGER NOT NULL,
    PRIMARY KEY(station, song_id));
CREATE TABLE IF NOT EXISTS bookmarks(
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    is_artist INTEGER NOT NULL,
    item_id INTEGER NOT NULL,
    made_at INTEGER NOT NULL,
    PRIMARY KEY(account_id, is_artist, item_id));
)";

// The trailing space lets callers append their WHERE clause directly. The column order matches the
// indexes readStation reads.
constexpr const char* kStationColumns =
    "SELECT id, account_id, station_id, station_token, name, seed_kind, seed_id, shared FROM stations ";

Station readStation(const SqlStatement& row)
{
    Station station;
    station.rowId = row.columnInt(0);
    station.accountId = row.columnInt(1);
    station.stationId = row.columnText(2);
    station.stationToken = row.columnText(3);
    station.name = row.columnText(4);
    // The seed kind is stored as the enum's integer value: 0 Artist, 1 Song, 2 Medleycast.
    station.seedKind = static_cast<SeedKind>(row.columnInt(5));
    station.seedId = static_cast<int>(row.columnInt(6));
    station.shared = row.columnInt(7) != 0;
    return station;
}

std::int64_t now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

} // namespace

StationStore::StationStore(Database& db) : m_db(db)
{
    const auto lock = m_db.lock();
    // sqlite3_exec stops at the first failing statement, so ready() is false if any of the three
    // tables could not be made.
    m_bReady = m_db.execute(kSchema);
}

std::vector<Station> StationStore::list(std::int64_t accountId)
{
    // The static string is built once, on the first call; later calls reuse its text for each new
    // prepare.
    static const std::string sql = std::string(kStationColumns) + "WHERE account_id = ?1 ORDER BY id DESC";
    const auto lock = m_db.lock();
    std::vector<Station> stations;
    auto query = m_db.prepare(sql.c_str());
    query.bind(1, accountId);
    while (query.step())
        stations.push_back(readStation(query));
    return stations;
}

int StationStore::count(std::int64_t accountId)
{
    const auto lock = m_db.lock();
    auto query = m_db.prepare("SELECT COUNT(*) FROM stations WHERE account_id = ?1");
    query.bind(1, accountId);
    // COUNT(*) always yields a row, so 0 here comes only from a failed prepare or step.
    return query.step() ? static_cast<int>(query.columnInt(0)) : 0;
}

std::optional<Station> StationStore::findByToken(std::int64_t accountId, const std::string& stationToken)
{
    static const std::string sql =
        std::string(kStationColumns) + "WHERE account_id = ?1 AND station_token = ?2";
    const auto lock = m_db.lock();
    auto query = m_db.prepare(sql.c_str());
    query.bind(1, accountId).bind(2, stationToken);
    if (!query.step())
        return std::nullopt;
    return readStation(query);
}

std::optional<Station> StationStore::findBySeed(std::int64_t accountId, SeedKind kind, int seedId)
{
    static const std::string sql = std::string(kStationColumns) +
                                   "WHERE account_id = ?1 AND seed_kind = ?2 AND seed_id = ?3 AND shared = 0";
    const auto lock = m_db.lock();
    auto query = m_db.prepare(sql.c_str());
    query.bind(1, accountId).bind(2, static_cast<int>(kind)).bind(3, seedId);
    if (!query.step())
        return std::nullopt;
    return readStation(query);
}

std::optional<Station> StationStore::create(std::int64_t accountId, const std::string& name, SeedKind kind,
                                            int seedId, bool shared)
{
    Station station;
    station.accountId = accountId;
    station.name = name;
    station.seedKind = kind;
    station.seedId = seedId;
    station.shared = shared;
    // The lock is held across every attempt, so no other write runs between a clash and its retry.
    const auto lock = m_db.lock();
    // A clash of random ids is astronomically unlikely, but a retry costs nothing; any other
    // failure would only fail again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Each attempt draws a new 12-digit id and a new "st" token. A clash with either UNIQUE
        // column marks the insert as a duplicate and leads to another try, up to five in all.
        station.stationId = secure_random::digits(12);
        station.stationToken = "st" + secure_random::hex(12);
        auto insert =
            m_db.prepare("INSERT INTO stations(account_id, station_id, station_token, name, seed_kind, "
                         "seed_id, shared, created_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        insert.bind(1, accountId)
            .bind(2, station.stationId)
            .bind(3, station.stationToken)
            .bind(4, name)
            .bind(5, static_cast<int>(kind))
            .bind(6, seedId)
            .bind(7, shared ? 1 : 0)
            .bind(8, now());
        if (insert.run()) {
            // lastInsertId is read while the lock is still held, so no other thread's insert can
            // replace it.
            station.rowId = m_db.lastInsertId();
            return station;
        }
        // Any failure other than a key clash ends the loop at once.
        if (!insert.duplicateKey())
            break;
    }
    return std::nullopt;
}

bool StationStore::rename(std::int64_t rowId, const std::string& name)
{
    const auto lock = m_db.lock();
    auto update = m_db.prepare("UPDATE stations SET name = ?2 WHERE id = ?1");
    // run() reports only that the statement completed, so an id that matches no row still returns
    // true.
    return update.bind(1, rowId).bind(2, name).run();
}

bool StationStore::remove(std::int64_t rowId)
{
    const auto lock = m_db.lock();
    auto remove = m_db.prepare("DELETE FROM stations WHERE id = ?1");
    // Deleting a station also deletes its feedback rows through the cascade.
    return remove.bind(1, rowId).run();
}

bool StationStore::setFeedback(std::int64_t stationRowId, int songId, bool positive)
{
    const auto lock = m_db.lock();
    auto upsert =
        m_db.prepare("INSERT INTO feedback(station, song_id, positive, given_at) VALUES(?1, ?2, ?3, ?4) "
                     "ON CONFLICT(station, song_id) DO UPDATE SET positive = ?3, given_at = ?4");
    return upsert.bind(1, stationRowId).bind(2, songId).bind(3, positive ? 1 : 0).bind(4, now()).run();
}

std::map<int, bool> StationStore::feedback(std::int64_t stationRowId)
{
    const auto lock = m_db.lock();
    std::map<int, bool> ratings;
    auto query = m_db.prepare("SELECT song_id, positive FROM feedback WHERE station = ?1");
    query.bind(1, stationRowId);
    while (query.step())
        ratings[static_cast<int>(query.columnInt(0))] = query.columnInt(1) != 0;
    return ratings;
}

std::map<int, bool> StationStore::feedbackOfAccount(std::int64_t accountId)
{
    const auto lock = m_db.lock();
    std::map<int, bool> ratings;
    // MIN(positive) gives 0 for a song rated down on any of the account's stations. A thumbs up on
    // one station and a thumbs down on another yields false.
    auto query = m_db.prepare("SELECT song_id, MIN(positive) FROM feedback WHERE station IN "
                              "(SELECT id FROM stations WHERE account_id = ?1) GROUP BY song_id");
    query.bind(1, accountId);
    while (query.step())
        ratings[static_cast<int>(query.columnInt(0))] = query.columnInt(1) != 0;
    return ratings;
}

bool StationStore::addBookmark(std::int64_t accountId, bool artist, int itemId)
{
    const auto lock = m_db.lock();
    auto insert = m_db.prepare("INSERT INTO bookmarks(account_id, is_artist, item_id, made_at) "
                               "VALUES(?1, ?2, ?3, ?4) ON CONFLICT DO NOTHING");
    return insert.bind(1, accountId).bind(2, artist ? 1 : 0).bind(3, itemId).bind(4, now()).run();
}

BookmarkCounts StationStore::bookmarks(std::int64_t accountId)
{
    const auto lock = m_db.lock();
    BookmarkCounts counts;
    auto query =
        m_db.prepare("SELECT is_artist, COUNT(*) FROM bookmarks WHERE account_id = ?1 GROUP BY is_artist");
    query.bind(1, accountId);
    while (query.step())
        (query.columnInt(0) != 0 ? counts.artists : counts.songs) = static_cast<int>(query.columnInt(1));
    return counts;
}

} // namespace service
