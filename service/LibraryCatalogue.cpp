/*
 * Scans the configured library folders into the database-backed index and builds the catalogue
 * from it. A one-line scan summary goes to stderr. When no song is found, the empty catalogue is
 * still returned, with error naming the folders and the count of skipped files.
 */
#include "service/LibraryCatalogue.h"

#include "service/LibraryIndex.h"
#include "service/LibraryScan.h"

#include <cstdio>

namespace service {

Catalogue LibraryCatalogue::load(const ServiceOptions& options, Database& db, std::string& error)
{
    LibraryIndex index(db);
    if (!index.ready()) {
        error = "cannot keep the library index in " + options.dataDir;
        return {};
    }
    const ScanSummary summary = LibraryScan::run(options.libraries, index);
    std::fprintf(stderr, "velmara-service: %s\n", summary.line().c_str());
    Catalogue catalogue = index.catalogue(options.libraryAds);
    if (catalogue.songs().empty()) {
        std::string folders;
        // Folders are joined with commas; for example, "/a" and "/b" give "/a, /b".
        for (const auto& folder : options.libraries)
            folders += (folders.empty() ? "" : ", ") + folder;
        error = "no music found in " + folders +
                " (looked for MP3, Ogg Vorbis, Opus, FLAC, M4A/AAC and WAV files; " +
                std::to_string(summary.skippedTotal()) + " skipped, see above)";
    }
    return catalogue;
}

} // namespace service
