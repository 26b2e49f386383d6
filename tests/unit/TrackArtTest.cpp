/*
 * Tests TrackArt, which writes a track's pixels as a PNG file in a subfolder of the cache folder
 * and hands out its path and a file URL. The fixture points XDG_CACHE_HOME at a temporary folder
 * for each test and restores the old value afterwards, so the art lands where the test can inspect
 * it. The tests check the file and folder modes and that decoding the file gives back the source
 * pixels. They also check that only the latest track's file exists and none after the object is
 * gone, and that failed writes leave no path or URL. A further test checks that clearStale removes
 * only files whose process has ended.
 */
#include "app/desktop/TrackArt.h"
#include "platform/Image.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class TrackArtTest : public ::testing::Test
{
protected:
    // The old value is kept in an optional so the destructor can tell an unset variable from a set
    // one and restore exactly that state.
    TrackArtTest()
    {
        if (const char* old = std::getenv("XDG_CACHE_HOME"))
            m_oldCache = old;
        // The overwrite flag 1 replaces any existing value, so the cache resolves inside this
        // test's folder.
        setenv("XDG_CACHE_HOME", m_folder.path().c_str(), 1);
    }
    ~TrackArtTest() override
    {
        if (m_oldCache)
            setenv("XDG_CACHE_HOME", m_oldCache->c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
    }

    // Four distinct opaque and half-transparent pixels in two rows, with a padded stride.
    static TrackArt::Pixels sample()
    {
        TrackArt::Pixels pixels;
        pixels.width = 2;
        pixels.height = 2;
        // Each row holds 8 bytes of pixels plus 4 padding bytes of 9. A writer that ignored the
        // stride would read the padding as pixels.
        pixels.stride = 12;
        pixels.rgba = {255, 0, 0,   255, 0,  255, 0,  128, 9, 9, 9, 9,
                       0,   0, 255, 255, 10, 20,  30, 255, 9, 9, 9, 9};
        return pixels;
    }

    static unsigned mode(const std::string& path)
    {
        struct stat info
        {
        };
        // Only the permission bits are returned; a path that cannot be stat'ed gives 0, which
        // matches no expected mode.
        return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
    }

    TempFolder m_folder;
    std::optional<std::string> m_oldCache;
};

TEST_F(TrackArtTest, WritesAPrivatePngThatDecodesToTheSamePixels)
{
    // The subfolder is created ahead of time with mode 0755, so the test checks that writing
    // narrows an existing folder to 0700 and does not just create it that way.
    const std::string folder = m_folder.file("velmara");
    // A folder left open by someone else is closed again.
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    ::chmod(folder.c_str(), 0755);

    TrackArt art;
    // The track id 7 is passed with the pixels; the next test shows that a new id gives a new
    // path.
    ASSERT_TRUE(art.write(7, sample()));
    EXPECT_EQ(std::filesystem::path(art.path()).parent_path(), folder);
    EXPECT_EQ(art.url(), "file://" + art.path());
    EXPECT_EQ(mode(art.path()), 0600u);
    EXPECT_EQ(mode(folder), 0700u);

    const std::unique_ptr<platform::Image> image = platform::Image::decode(TempFolder::read(art.path()));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width(), 2);
    ASSERT_EQ(image->height(), 2);
    const TrackArt::Pixels expected = sample();
    // Each buffer is indexed with its own stride, so padding in either one is skipped. All four
    // channels are compared, including the alpha of 128.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            for (int channel = 0; channel < 4; ++channel)
                EXPECT_EQ(image->pixels()[y * image->stride() + x * 4 + channel],
                          expected.rgba[static_cast<std::size_t>(y * expected.stride + x * 4 + channel)])
                    << x << "," << y << " channel " << channel;
        }
    }
}

TEST_F(TrackArtTest, OneFileAtATimeAndNoneAfterwards)
{
    std::string first;
    std::string second;
    {
        TrackArt art;
        ASSERT_TRUE(art.write(7, sample()));
        first = art.path();
        // Writing the next track deletes the previous file. The folder then holds exactly one
        // entry, so no temporary file is left beside the art.
        ASSERT_TRUE(art.write(8, sample()));
        second = art.path();
        EXPECT_NE(first, second);
        EXPECT_FALSE(std::filesystem::exists(first));
        EXPECT_TRUE(std::filesystem::exists(second));
        // Nothing but the art itself is left in the folder (no half-written file).
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.file("velmara")),
                                std::filesystem::directory_iterator()),
                  1);
    }
    // Leaving the block destroyed the object, which removed the last file as well.
    EXPECT_FALSE(std::filesystem::exists(second));
}

TEST_F(TrackArtTest, WhatCannotBeWrittenLeavesNoArt)
{
    TrackArt art;
    TrackArt::Pixels truncated = sample();
    // Ten bytes cannot hold two rows with a stride of 12, so the write fails and no URL is handed
    // out.
    truncated.rgba.resize(10);
    EXPECT_FALSE(art.write(1, truncated));
    EXPECT_TRUE(art.url().empty());

    // The cache folder's place is taken by a file.
    m_folder.write("velmara", "not a folder");
    // With a regular file where the subfolder should be, the write fails and leaves both path and
    // URL empty.
    EXPECT_FALSE(art.write(2, sample()));
    EXPECT_TRUE(art.path().empty());
    EXPECT_TRUE(art.url().empty());
}

} // namespace

namespace {

// The id of a process that has ended and been reaped.
pid_t endedProcessId()
{
    // The child exits at once and is reaped by waitpid, so the returned id belongs to no running
    // process.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(TrackArtStale, ArtOfEndedRunsIsClearedAndArtOfRunningOnesStays)
{
    TempFolder folder;
    const std::string ended = std::to_string(endedProcessId());
    const std::string mine = std::to_string(::getpid());
    // The parent process is alive while the test runs, so its art stands for another run that must
    // be left alone.
    const std::string running = std::to_string(::getppid());
    const std::vector<std::string> cleared = {"art-" + ended + "-3.png", "art-" + ended + "-4.png.part"};
    const std::vector<std::string> kept = {"art-" + mine + "-1.png", "art-" + running + "-2.png",
                                           "art-x-1.png", "notes.txt", "art-" + ended};
    for (const auto& name : cleared)
        folder.write(name, "png");
    for (const auto& name : kept)
        folder.write(name, "png");

    // Only files named art-, then an ended process id, then a number, ending in .png or .png.part,
    // are removed. The return value counts them, here 2. The test's own id, a running parent, a
    // non-numeric id, an unrelated file and a name with no number part all stay.
    EXPECT_EQ(TrackArt::clearStale(folder.path().string()), 2);
    for (const auto& name : cleared)
        EXPECT_FALSE(std::filesystem::exists(folder.file(name))) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(std::filesystem::exists(folder.file(name))) << name;
}

} // namespace
