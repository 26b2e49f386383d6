#pragma once

#include "service/catalogue/Catalogue.h"
#include "service/library/LibraryScanner.h"
#include "service/library/TrackTags.h"
#include "service/store/Database.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace service {

// A file as the index last saw it.
struct IndexedFile
{
    std::int64_t id = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    bool present = false;
};

// A song whose file the analysis has not heard in its present version.
struct SoundTask
{
    int songId = 0;
    std::string path;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
};

// A found file with the tags just read from it.
struct ReadFile
{
    FoundFile file;
    TrackTags tags;
};

// What storing one batch did.
struct StoredBatch
{
    int added = 0;
    int changed = 0;
    int moved = 0; // new paths that took over a vanished song's identity
    bool ok = true;
};

// The library's songs in SQLite, beside the accounts. Song, artist and album ids stay with the
// music across rescans, so stations, ratings and bookmarks keep pointing at it; a song whose file
// vanished keeps its row (and can come back) but leaves the catalogue. Knows nothing of files or
// tags beyond what it is handed.
class LibraryIndex
{
public:
    explicit LibraryIndex(Database& db);
    bool ready() const { return m_ready; }

    // Every path the index holds, present or not.
    std::map<std::string, IndexedFile> files();

    bool markVanished(const std::vector<std::int64_t>& ids);

    // Stores a batch in one transaction: known paths are updated; a new path first looks for a
    // vanished song with the same title, artist, album and length (a move or rename), and only
    // then becomes a new song.
    StoredBatch store(const std::vector<ReadFile>& batch);

    // Present songs without an analysis of the file as it is now.
    std::vector<SoundTask> unanalysed();

    // Keeps what the analysis of a file version found; nothing for a file that could not be
    // decoded, so it is not tried again until it changes.
    bool storeSound(const SoundTask& task, const std::optional<SongSound>& sound);

    // The present songs as a catalogue; ads and banners only when asked for.
    Catalogue catalogue(bool withAds);

private:
    Database& m_db;
    bool m_ready = false;
};

} // namespace service
