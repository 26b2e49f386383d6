/*
 * Keeps fitted font sizes in one process-wide map, keyed by face, cell height and weight, under a
 * mutex, and can mirror that map to a text file. rememberIn names the file, marks every known size
 * unchecked and adds the file's sizes as unchecked. find returns a checked size at once. It
 * confirms an unchecked size with two probes, or otherwise runs a binary search. It then marks the
 * answer checked and rewrites the whole file when the answer is new or changed.
 */
#include "platform/FittedFontSizes.h"

#include "base/DebugLog.h"
#include "platform/AppData.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <tuple>

namespace platform {

namespace {

using Key = std::tuple<std::string, int, bool>; // face, cell height, bold

struct Kept
{
    int size = 0;
    // False for sizes read from the file or reset by rememberIn, so find probes them before
    // returning them.
    bool checked = false; // found or checked in this process
};

struct Sizes
{
    std::mutex lock;
    std::map<Key, Kept> kept;
    std::string file;
};

Sizes& sizes()
{
    static Sizes* all = new Sizes(); // never destroyed: canvases may outlive static destruction
    return *all;
}

// Binary search in sixteenths, from one pixel (16) up to four times the cell height in pixels. For
// a 20-pixel cell that range is 16 to 1280. When even 16 is too tall, 16 is returned anyway.
int largestSize(int cellHeight, const FittedFontSizes::CellHeightAt& cellHeightAt)
{
    int low = FittedFontSizes::kSizeSteps;
    int high = 4 * FittedFontSizes::kSizeSteps * cellHeight;
    if (cellHeightAt(low) > cellHeight)
        return low;
    while (low < high) {
        // Rounding the midpoint up makes low = middle always advance, so the loop ends when low +
        // 1 == high.
        const int middle = (low + high + 1) / 2;
        if (cellHeightAt(middle) <= cellHeight)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

// One line a size: cell height, bold (0 or 1), size, then the face's name to the end of the line.
void readFile(const std::string& file, std::map<Key, Kept>& kept)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int cellHeight = 0;
        int bold = 0;
        int size = 0;
        std::string face;
        if (!(fields >> cellHeight >> bold >> size) || !std::getline(fields >> std::ws, face) || face.empty())
            continue;
        // Lines outside the range largestSize can return are skipped, so the file cannot supply a
        // size the search would never give.
        if (cellHeight < 1 || cellHeight > 1000 || (bold != 0 && bold != 1) ||
            size < FittedFontSizes::kSizeSteps || size > 4 * FittedFontSizes::kSizeSteps * cellHeight)
            continue;
        // A later line for the same key wins and overwrites any size already known in this
        // process.
        kept[Key{face, cellHeight, bold == 1}] = Kept{size, false};
    }
}

// Written whole to a file beside it and renamed over it, so a reader never sees half a file.
void writeFile(const std::string& file, const std::map<Key, Kept>& kept)
{
    std::error_code error;
    ensureFolder(std::filesystem::path(file).parent_path().string());
    const std::string temporary = file + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const auto& [key, entry] : kept)
            out << std::get<1>(key) << ' ' << (std::get<2>(key) ? 1 : 0) << ' ' << entry.size << ' '
                << std::get<0>(key) << '\n';
        // On a failed write only the temporary file is removed; the existing file stays as it was.
        if (!out.flush()) {
            debugLog("FittedFontSizes: cannot write %s", temporary.c_str());
            std::filesystem::remove(temporary, error);
            return;
        }
    }
    std::filesystem::rename(temporary, file, error);
    if (error)
        debugLog("FittedFontSizes: cannot replace %s (%s)", file.c_str(), error.message().c_str());
}

} // namespace

int FittedFontSizes::find(const std::string& face, int cellHeight, bool bold,
                          const CellHeightAt& cellHeightAt)
{
    Sizes& all = sizes();
    const Key key{face, cellHeight, bold};
    int remembered = 0;
    {
        const std::lock_guard guard(all.lock);
        if (const auto found = all.kept.find(key); found != all.kept.end()) {
            if (found->second.checked)
                return found->second.size;
            remembered = found->second.size;
        }
    }
    // Two threads may find the same size at once; both get the same answer.
    const bool stillRight = remembered != 0 && cellHeightAt(remembered) <= cellHeight &&
                            cellHeightAt(remembered + 1) > cellHeight;
    // A remembered size is kept when it fits and one sixteenth more does not, which is exactly the
    // largest fitting size.
    const int size = stillRight ? remembered : largestSize(cellHeight, cellHeightAt);
    const std::lock_guard guard(all.lock);
    all.kept[key] = Kept{size, true};
    // Writing happens under the lock, so two threads cannot write the file at once.
    if (!stillRight && !all.file.empty())
        writeFile(all.file, all.kept);
    return size;
}

void FittedFontSizes::rememberIn(const std::string& file)
{
    Sizes& all = sizes();
    const std::lock_guard guard(all.lock);
    all.file = file;
    // Sizes found under an earlier file are verified again, just as ones read now are.
    for (auto& [key, entry] : all.kept)
        entry.checked = false;
    if (!file.empty())
        readFile(file, all.kept);
}

} // namespace platform
