#include "platform/Image.h"

#include "BuildPaths.h"

#include "base/DebugLog.h"
#include "tests/support/TempFolder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string fixture(const std::string& name)
{
    return TempFolder::read(std::string(VELMARA_TEST_FIXTURES) + "/images/" + name);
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

} // namespace
