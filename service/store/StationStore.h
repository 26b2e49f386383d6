#pragma once

#include "service/store/Database.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace service {

enum class SeedKind
{
    Artist,
    Song,
    Medleycast,
};

struct Station
{
    std::int64_t rowId = 0;
    std::int64_t accountId = 0;
    std::string stationId;
    std::string stationToken;
    std::string name;
    SeedKind seedKind = SeedKind::Artist;
    int seedId = 0;
    bool shared = false;

    bool isMedleycast() const { return seedKind == SeedKind::Medleycast; }
};

struct BookmarkCounts
{
    int songs = 0;
    int artists = 0;
};

// Stations, the feedback given on them and the listener's bookmarks. Every change reports whether
// the database took it.
class StationStore
{
public:
    // ready() says whether the tables could be made.
    explicit StationStore(Database& db);
    bool ready() const { return m_bReady; }

    // Newest first.
    std::vector<Station> list(std::int64_t accountId);
    int count(std::int64_t accountId);
    std::optional<Station> findByToken(std::int64_t accountId, const std::string& stationToken);
    std::optional<Station> findBySeed(std::int64_t accountId, SeedKind kind, int seedId);

    // Nothing when the database refused the new station.
    std::optional<Station> create(std::int64_t accountId, const std::string& name, SeedKind kind, int seedId,
                                  bool shared);
    // Each false when the database refused the change.
    bool rename(std::int64_t rowId, const std::string& name);
    bool remove(std::int64_t rowId);

    bool setFeedback(std::int64_t stationRowId, int songId, bool positive);
    // Song id to rating (true for thumbs up) on one station.
    std::map<int, bool> feedback(std::int64_t stationRowId);
    // Every rating the listener gave on any station; a thumbs-down anywhere wins.
    std::map<int, bool> feedbackOfAccount(std::int64_t accountId);

    // True also when the bookmark existed already.
    bool addBookmark(std::int64_t accountId, bool artist, int itemId);
    BookmarkCounts bookmarks(std::int64_t accountId);

private:
    Database& m_db;
    bool m_bReady = false;
};

} // namespace service
