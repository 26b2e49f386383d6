#include "service/library/LibraryRescanner.h"
#include "service/library/LibraryScan.h"
#include "service/tests/support/SoundFixture.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <tuple>

namespace service::testing {
namespace {

// What a rescanner's hooks saw, in order.
struct Seen
{
    std::mutex mutex;
    std::vector<std::tuple<bool, std::size_t, bool>> inForce; // library or not, songs, whole or not
    std::vector<std::size_t> filesRead;
    bool busyWhileReading = true;
};

// A first scan of more files than one batch holds: the first batch plays before the scan ends, the
// whole library at its end, and the files read are counted as they are read. Emptied, the library
// gives way to the invented catalogue, which then stays in force through further empty scans.
TEST(RescanHooksTest, AFirstScanPlaysItsFirstBatchEarlyAndAnEmptyLibraryTheInventedCatalogue)
{
    TempFolder root;
    const std::string music = root.file("music");
    const std::size_t fileCount = LibraryScan::kBatchSize + 50;
    std::string error;
    ASSERT_TRUE(SoundFixture::silence(root.file("one.wav"), 1, error)) << error;
    for (std::size_t i = 0; i < fileCount; ++i) {
        const std::filesystem::path path = std::filesystem::path(music) /
                                           ("Artist " + std::to_string(i % 7)) / "Album" /
                                           (std::to_string(i) + " Song " + std::to_string(i) + ".wav");
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::copy_file(root.file("one.wav"), path);
    }
    auto db = Database::open(root.file("velmara.db"), error);
    ASSERT_TRUE(db) << error;
    CatalogueHolder catalogue(Catalogue::loadOrCreate(*db));
    ASSERT_FALSE(catalogue.current()->isLibrary());
    ServiceOptions options;
    options.libraries = {music};

    Seen seen;
    LibraryRescanner* rescanner = nullptr;
    RescanHooks hooks;
    hooks.inForce = [&](const Catalogue& inForce, bool whole) {
        const std::lock_guard lock(seen.mutex);
        seen.inForce.emplace_back(inForce.isLibrary(), inForce.songs().size(), whole);
    };
    hooks.fileRead = [&] {
        const std::lock_guard lock(seen.mutex);
        seen.filesRead.push_back(rescanner->filesRead());
        seen.busyWhileReading = seen.busyWhileReading && rescanner->busy();
    };
    hooks.whenEmpty = [&db] { return Catalogue::loadOrCreate(*db); };
    hooks.firstBatchInForce = true;
    LibraryRescanner scanner(options, *db, catalogue, hooks);
    rescanner = &scanner;

    ASSERT_TRUE(scanner.rescanAndWait());
    {
        const std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.inForce, (std::vector<std::tuple<bool, std::size_t, bool>>{
                                    {true, LibraryScan::kBatchSize, false}, {true, fileCount, true}}));
        ASSERT_EQ(seen.filesRead.size(), fileCount);
        for (std::size_t i = 0; i < fileCount; ++i)
            ASSERT_EQ(seen.filesRead[i], i + 1);
        EXPECT_TRUE(seen.busyWhileReading);
        seen.inForce.clear();
    }
    EXPECT_EQ(scanner.filesRead(), 0u);
    EXPECT_FALSE(scanner.busy());
    EXPECT_EQ(catalogue.current()->songs().size(), fileCount);

    std::filesystem::remove_all(music);
    std::filesystem::create_directories(music);
    ASSERT_TRUE(scanner.rescanAndWait());
    ASSERT_TRUE(scanner.rescanAndWait());
    const std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.inForce, (std::vector<std::tuple<bool, std::size_t, bool>>{
                                {false, Catalogue::loadOrCreate(*db).songs().size(), true}}));
    EXPECT_FALSE(catalogue.current()->isLibrary());
}

} // namespace
} // namespace service::testing
