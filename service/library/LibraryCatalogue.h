#pragma once

#include "service/catalogue/Catalogue.h"
#include "service/common/ServiceOptions.h"
#include "service/library/LibraryIndex.h"
#include "service/library/LibraryScan.h"
#include "service/store/Database.h"

#include <string>

namespace service {

// The catalogue of library mode: brings the index up to date with the folders, logs the scan's
// summary and returns the music found.
class LibraryCatalogue
{
public:
    // Fills error (and returns an empty catalogue) when the index cannot be kept or the folders
    // hold no music at all.
    static Catalogue load(const ServiceOptions& options, Database& db, std::string& error);

    // One incremental scan with its summary line; the songs present afterwards.
    static Catalogue rescan(const ServiceOptions& options, LibraryIndex& index, const ScanHooks& hooks = {});
};

} // namespace service
