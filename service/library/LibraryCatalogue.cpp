/*
 * Turns a scan of the library folders into a catalogue. Both entry points go through the shared
 * scan helper, which brings the index up to date, logs the summary line to stderr and reads the
 * present songs back. load builds its own index on the database and reports an error for an
 * unusable index or an empty result; rescan works on an index the caller keeps.
 */
#include "service/library/LibraryCatalogue.h"

#include "service/library/LibraryIndex.h"
#include "service/library/LibraryScan.h"

#include <cstdio>

namespace service {

namespace {

Catalogue scan(const ServiceOptions& options, LibraryIndex& index, ScanSummary& summary,
               const ScanHooks& hooks = {})
{
    summary = LibraryScan::run(options.libraries, index, hooks);
    std::fprintf(stderr, "velmara-service: %s\n", summary.line().c_str());
    return index.catalogue(options.libraryAds);
}

} // namespace

Catalogue LibraryCatalogue::rescan(const ServiceOptions& options, LibraryIndex& index, const ScanHooks& hooks)
{
    ScanSummary summary;
    return scan(options, index, summary, hooks);
}

Catalogue LibraryCatalogue::load(const ServiceOptions& options, Database& db, std::string& error)
{
    LibraryIndex index(db);
    if (!index.ready()) {
        error = "cannot keep the library index in " + options.dataDir;
        return {};
    }
    ScanSummary summary;
    Catalogue catalogue = scan(options, index, summary);
    if (catalogue.songs().empty()) {
        std::string folders;
        // Joins the folders with commas: folders /a and /b give "/a, /b".
        for (const auto& folder : options.libraries)
            folders += (folders.empty() ? "" : ", ") + folder;
        error = "no music found in " + folders +
                " (looked for MP3, Ogg Vorbis, Opus, FLAC, M4A/AAC and WAV files; " +
                std::to_string(summary.skippedTotal()) + " skipped, see above)";
    }
    return catalogue;
}

} // namespace service
