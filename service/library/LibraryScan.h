#pragma once

#include "service/library/LibraryIndex.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace service {

// What one scan did, for its closing log line.
struct ScanSummary
{
    int found = 0;
    int unchanged = 0;
    int added = 0;
    int changed = 0;
    int moved = 0;
    int vanished = 0;
    std::map<std::string, int> skipped; // reason to count
    double seconds = 0;
    bool stored = true; // false when the database refused part of it

    int skippedTotal() const;
    std::string line() const;
};

// What a caller may follow of a scan as it runs; each is called on the scanning thread.
struct ScanHooks
{
    std::function<void(std::size_t)> fileRead;           // files whose tags this scan has read so far
    std::function<void(const StoredBatch&)> batchStored; // after each batch's transaction
};

// One pass over the library folders: find → compare size and time with the index → read the tags
// of what is new or changed → store in batches, one transaction each. Progress is counted here and
// shown on a terminal.
class LibraryScan
{
public:
    static constexpr std::size_t kBatchSize = 200;

    static ScanSummary run(const std::vector<std::string>& roots, LibraryIndex& index,
                           const ScanHooks& hooks = {});
};

} // namespace service
