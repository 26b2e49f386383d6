#include "ui/ImageStore.h"

#include "tests/support/TempFolder.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

constexpr int kId = 41042;

void writePng(const std::string& path, int width, int height)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    ASSERT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
}

} // namespace

// A released image is read from its file again when next asked for; one that is not released stays
// as first decoded, however its file changes.
TEST(ImageStore, AReleasedImageIsLoadedAgainAndAKeptOneIsNot)
{
    TempFolder folder;
    std::filesystem::create_directories(folder.file("images"));
    const std::string path = folder.file("images/" + std::to_string(kId) + ".png");
    writePng(path, 12, 8);
    ImageStore images(folder.file(""));
    const platform::Image* first = images.get(kId);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width(), 12);

    writePng(path, 20, 10);
    ASSERT_NE(images.get(kId), nullptr);
    EXPECT_EQ(images.get(kId)->width(), 12);

    images.release(kId);
    const platform::Image* again = images.get(kId);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->width(), 20);
    EXPECT_EQ(again->height(), 10);

    // Releasing what was never loaded, or twice, is harmless.
    images.release(kId + 1);
    images.release(kId);
    images.release(kId);
    EXPECT_NE(images.get(kId), nullptr);
}
