/*
 * Runs one incremental scan. It walks the roots and compares each file with the index by size and
 * mtime. Present songs whose paths were not found are marked vanished. The tags of new or changed
 * files are then read and stored in batches of kBatchSize, and everything is tallied into a
 * ScanSummary. Hooks see each stored batch and each file read.
 */
#include "service/library/LibraryScan.h"

#include "service/library/TagReader.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

namespace service {

namespace {

using Clock = std::chrono::steady_clock;

// Shows files done and files per second on a terminal, at most once a second.
class ScanProgress
{
public:
    // Progress shows only when stderr is a terminal; \r rewrites one line in place, and the
    // destructor ends that line if anything was printed.
    explicit ScanProgress(std::size_t total) : m_total(total), m_shown(isatty(STDERR_FILENO) != 0) {}
    ~ScanProgress()
    {
        if (m_printed)
            std::fprintf(stderr, "\n");
    }

    void done(std::size_t count)
    {
        const auto now = Clock::now();
        if (!m_shown || now - m_last < std::chrono::seconds(1))
            return;
        m_last = now;
        // The rate is files done over the time since construction: 300 files after 4 s show 75
        // files/s.
        const double seconds = std::chrono::duration<double>(now - m_start).count();
        std::fprintf(stderr, "\rvelmara-service: library: %zu of %zu files read, %.0f files/s ", count,
                     m_total, seconds > 0 ? static_cast<double>(count) / seconds : 0.0);
        m_printed = true;
    }

private:
    std::size_t m_total;
    bool m_shown;
    bool m_printed = false;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_last = Clock::now();
};

} // namespace

int ScanSummary::skippedTotal() const
{
    int total = 0;
    for (const auto& [reason, count] : skipped)
        total += count;
    return total;
}

std::string ScanSummary::line() const
{
    char seconds_[32];
    // One decimal: 12.34 s prints as 12.3.
    std::snprintf(seconds_, sizeof seconds_, "%.1f", seconds);
    std::string text = "library scanned in " + std::string(seconds_) + " s: " + std::to_string(found) +
                       " music files, " + std::to_string(added) + " new, " + std::to_string(changed) +
                       " changed, " + std::to_string(moved) + " moved, " + std::to_string(unchanged) +
                       " unchanged, " + std::to_string(vanished) + " vanished, " +
                       std::to_string(skippedTotal()) + " skipped";
    if (!skipped.empty()) {
        text += " (";
        bool first = true;
        for (const auto& [reason, count] : skipped) {
            text += (first ? "" : ", ") + std::to_string(count) + " " + reason;
            first = false;
        }
        text += ")";
    }
    if (!stored)
        text += "; the database refused part of it";
    return text;
}

ScanSummary LibraryScan::run(const std::vector<std::string>& roots, LibraryIndex& index,
                             const ScanHooks& hooks)
{
    const auto start = Clock::now();
    ScanSummary summary;
    FolderWalk walk = LibraryScanner::walk(roots);
    summary.skipped = walk.skipped;
    summary.found = static_cast<int>(walk.files.size());

    std::map<std::string, IndexedFile> known = index.files();
    std::set<std::string> seen;
    std::vector<const FoundFile*> toRead;
    for (const FoundFile& file : walk.files) {
        seen.insert(file.path);
        const auto entry = known.find(file.path);
        // A known path is passed over only when it is present with the same size and mtime. A
        // vanished path that reappears is reread, so that store marks it present again.
        if (entry != known.end() && entry->second.present && entry->second.size == file.size &&
            entry->second.mtimeNs == file.mtimeNs)
            ++summary.unchanged;
        else
            toRead.push_back(&file);
    }
    // Vanished songs are marked first, so that a moved file below can take over its identity.
    std::vector<std::int64_t> vanished;
    // Present paths the walk did not see; paths that vanished in an earlier scan are not counted
    // again.
    for (const auto& [path, file] : known)
        if (file.present && !seen.count(path))
            vanished.push_back(file.id);
    summary.vanished = static_cast<int>(vanished.size());
    // stored starts as the result of the marking; each flush can only turn it false.
    summary.stored = index.markVanished(vanished);

    ScanProgress progress(toRead.size());
    std::vector<ReadFile> batch;
    // Stores the batch, adds its counts, clears it and then calls batchStored. An empty batch does
    // nothing, so the final flush is harmless.
    const auto flush = [&] {
        if (batch.empty())
            return;
        const StoredBatch stored = index.store(batch);
        summary.added += stored.added;
        summary.changed += stored.changed;
        summary.moved += stored.moved;
        summary.stored = summary.stored && stored.ok;
        batch.clear();
        if (hooks.batchStored)
            hooks.batchStored(stored);
    };
    for (std::size_t i = 0; i < toRead.size(); ++i) {
        const FoundFile& file = *toRead[i];
        std::string reason;
        auto tags = TagReader::read(file.path, reason);
        if (!tags) {
            ++summary.skipped[reason];
            std::fprintf(stderr, "velmara-service: library: skipped %s: %s\n", file.path.c_str(),
                         reason.c_str());
        } else {
            if (tags->pictureTooLarge)
                std::fprintf(stderr,
                             "velmara-service: library: embedded picture of %s is too large, not used\n",
                             file.path.c_str());
            // Tags are completed from the folder layout before the song is stored.
            LibraryScanner::fillFromFolders(*tags, file.path, file.root);
            batch.push_back({file, std::move(*tags)});
            if (batch.size() >= kBatchSize)
                flush();
        }
        // Counts every file tried, skipped ones included.
        progress.done(i + 1);
        if (hooks.fileRead)
            hooks.fileRead(i + 1);
    }
    flush();
    // A moved file's old path counted as vanished above; it is not gone.
    summary.vanished = std::max(0, summary.vanished - summary.moved);
    summary.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return summary;
}

} // namespace service
