#include "platform/Image.h"

#include "base/BuildPaths.h"

#include "base/DebugLog.h"
#include "tests/support/TempFolder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string fixture(const std::string& name)
{
    return TempFolder::read(buildTestFixturesDir() + "/images/" + name);
}

// A real 1 x 1 JPEG whose frame header is changed to claim another size; nothing else is touched.
std::string jpegClaiming(int width, int height)
{
    GdkPixbuf* pixel = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 1, 1);
    gdk_pixbuf_fill(pixel, 0x808080ff);
    gchar* buffer = nullptr;
    gsize length = 0;
    const bool saved = gdk_pixbuf_save_to_buffer(pixel, &buffer, &length, "jpeg", nullptr, nullptr);
    g_object_unref(pixel);
    if (!saved)
        return {};
    std::string jpeg(buffer, length);
    g_free(buffer);
    const std::size_t frame = jpeg.find("\xFF\xC0");
    if (frame == std::string::npos || frame + 9 > jpeg.size())
        return {};
    jpeg[frame + 5] = static_cast<char>(height >> 8);
    jpeg[frame + 6] = static_cast<char>(height & 0xFF);
    jpeg[frame + 7] = static_cast<char>(width >> 8);
    jpeg[frame + 8] = static_cast<char>(width & 0xFF);
    return jpeg;
}

struct SizeCase
{
    const char* label;
    std::string bytes;
    bool decodes;
    int width; // of the decoded image
    int height;
};

// The grey-* and screen-* files decode cleanly when nothing stops them, so only the size limit
// can refuse them; the claims-* files ask for gigabytes with a few bytes of pixel data.
TEST(Image, ImagesLargerThan4096ASideAreRefusedBeforeDecoding)
{
    const std::vector<SizeCase> cases = {
        {"PNG 4096 x 1", fixture("grey-4096x1.png"), true, 4096, 1},
        {"PNG 1 x 4096", fixture("grey-1x4096.png"), true, 1, 4096},
        {"PNG 4097 x 1", fixture("grey-4097x1.png"), false, 0, 0},
        {"PNG 1 x 4097", fixture("grey-1x4097.png"), false, 0, 0},
        {"PNG claiming 100000 x 100000", fixture("claims-100000x100000.png"), false, 0, 0},
        {"GIF screen 4097 x 1", fixture("screen-4097x1.gif"), false, 0, 0},
        {"GIF claiming 65535 x 65535", fixture("claims-65535x65535.gif"), false, 0, 0},
        {"JPEG 1 x 1", jpegClaiming(1, 1), true, 1, 1},
        {"JPEG claiming 65500 x 65500", jpegClaiming(65500, 65500), false, 0, 0},
    };
    TempFolder folder;
    for (const SizeCase& c : cases) {
        ASSERT_FALSE(c.bytes.empty()) << c.label;
        const std::string log = folder.file(std::string(c.label) + ".log");
        ASSERT_TRUE(setLogDestination(log));
        const std::unique_ptr<platform::Image> image = platform::Image::decode(c.bytes);
        setLogDestination("");
        const std::string logText = TempFolder::read(log);
        if (c.decodes) {
            ASSERT_NE(image, nullptr) << c.label;
            EXPECT_EQ(image->width(), c.width) << c.label;
            EXPECT_EQ(image->height(), c.height) << c.label;
            EXPECT_EQ(logText.find("Image::decode:"), std::string::npos) << c.label << ": " << logText;
        } else {
            EXPECT_EQ(image, nullptr) << c.label;
            EXPECT_NE(logText.find("Image::decode: refused a "), std::string::npos)
                << c.label << ": " << logText;
        }
    }
}

TEST(Image, AnOversizedImageIsRefusedWhateverSizeIsAskedFor)
{
    const std::string wide = fixture("grey-4097x1.png");
    EXPECT_EQ(platform::Image::decode(wide, 93, 93), nullptr);
    EXPECT_EQ(platform::Image::decode(wide, 167, 167), nullptr);

    const std::unique_ptr<platform::Image> scaled =
        platform::Image::decode(fixture("grey-4096x1.png"), 93, 93);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->width(), 93);
    EXPECT_EQ(scaled->height(), 93);
}

// Art of 500 x 500 in four quadrants of colour with a diagonal gradient across them, encoded as the
// format named; what the service sends, and sharp edges where a poorer scaling would show.
std::string quadrantArt(const char* format)
{
    constexpr int kSide = 500;
    GdkPixbuf* art = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kSide, kSide);
    guchar* pixels = gdk_pixbuf_get_pixels(art);
    const int stride = gdk_pixbuf_get_rowstride(art);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            guchar* pixel = pixels + y * stride + x * 3;
            const bool right = x >= kSide / 2;
            const bool lower = y >= kSide / 2;
            pixel[0] = right ? 230 : 20;
            pixel[1] = lower ? 200 : 40;
            pixel[2] = static_cast<guchar>((x + y) * 255 / (2 * kSide));
        }
    }
    gchar* buffer = nullptr;
    gsize length = 0;
    const bool saved = gdk_pixbuf_save_to_buffer(art, &buffer, &length, format, nullptr, nullptr);
    g_object_unref(art);
    if (!saved)
        return {};
    std::string bytes(buffer, length);
    g_free(buffer);
    return bytes;
}

// The mean difference per channel between an image and the full-size decode of the same bytes scaled
// with the best filter; -1 when they cannot be compared.
double differenceFromBestScaling(const platform::Image& image, const std::string& bytes)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()),
                                                bytes.size(), nullptr) &&
                        gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* full = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    GdkPixbuf* best =
        full ? gdk_pixbuf_scale_simple(full, image.width(), image.height(), GDK_INTERP_HYPER) : nullptr;
    g_object_unref(loader);
    if (!best)
        return -1;
    const guchar* expected = gdk_pixbuf_read_pixels(best);
    const int expectedStride = gdk_pixbuf_get_rowstride(best);
    const int channels = gdk_pixbuf_get_n_channels(best);
    double total = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const std::uint8_t* got = image.pixels() + y * image.stride() + x * 4;
            const guchar* want = expected + y * expectedStride + x * channels;
            for (int c = 0; c < 3; ++c)
                total += std::abs(int(got[c]) - int(want[c]));
        }
    }
    g_object_unref(best);
    return total / (3.0 * image.width() * image.height());
}

// Large art is brought down while it decodes rather than after; what is shown must look as the
// full-size image scaled with the best filter does, for both formats and both sizes shown.
TEST(Image, LargeArtDecodedAtTheSizeShownLooksAsTheFullImageScaled)
{
    for (const char* format : {"png", "jpeg"}) {
        const std::string bytes = quadrantArt(format);
        ASSERT_FALSE(bytes.empty()) << format;
        for (const int side : {93, 167}) {
            SCOPED_TRACE(std::string(format) + " at " + std::to_string(side));
            const std::unique_ptr<platform::Image> image = platform::Image::decode(bytes, side, side);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->width(), side);
            EXPECT_EQ(image->height(), side);
            const double difference = differenceFromBestScaling(*image, bytes);
            ASSERT_GE(difference, 0);
            EXPECT_LT(difference, 2.0);
            // The quadrants keep their colours right up to the middle.
            const std::uint8_t* lowerRight = image->pixels() + (side - 1) * image->stride() + (side - 1) * 4;
            EXPECT_NEAR(lowerRight[0], 230, 4);
            EXPECT_NEAR(lowerRight[1], 200, 4);
            EXPECT_EQ(lowerRight[3], 255);
        }
    }
}

} // namespace
