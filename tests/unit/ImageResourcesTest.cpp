#include "platform/Image.h"

#include "base/BuildPaths.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// The committed artwork under resources/images, read the way the client reads it, checked against
// the sizes the layouts are built on and against the colour-key rules of the screens that draw it.

namespace {

struct Rgb
{
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "RGB(" << c.r << "," << c.g << "," << c.b << ")";
}

constexpr Rgb kKey{255, 0, 240};
constexpr Rgb kScreenBlue{51, 102, 153};
constexpr Rgb kBarGrey{51, 51, 51};
constexpr Rgb kCardGrey{204, 204, 204};
constexpr Rgb kWhite{255, 255, 255};

const std::string kImages = buildResourceDir() + "/images/";

std::string pngBytes(const std::string& relative)
{
    return TempFolder::read(kImages + relative);
}

std::unique_ptr<platform::Image> load(const std::string& relative)
{
    return platform::Image::decode(pngBytes(relative));
}

std::string small(int id)
{
    return std::to_string(id) + ".png";
}

std::string large(int id)
{
    return "large/" + std::to_string(id) + ".png";
}

Rgb at(const platform::Image& image, int x, int y)
{
    const std::uint8_t* p = image.pixels() + y * image.stride() + x * 4;
    return {p[0], p[1], p[2]};
}

struct Size
{
    int id;
    int width;
    int height;
};

const std::vector<Size> kSmallSet = {
    {41001, 151, 20}, {41002, 93, 93}, {41006, 115, 162}, {41011, 1, 1},   {41017, 115, 162},
    {41023, 37, 47},  {41024, 37, 47}, {41030, 39, 39},   {41031, 39, 39}, {41032, 39, 39},
    {41033, 39, 39},  {41034, 39, 39}, {41035, 39, 39},   {41036, 39, 39}, {41037, 39, 39},
    {41038, 39, 39},  {41039, 39, 39}, {41040, 39, 39},   {41041, 39, 39}, {41042, 320, 213},
    {42000, 29, 22},  {42001, 39, 22}, {42005, 35, 22},   {42006, 70, 22}, {42007, 22, 22},
    {42008, 37, 22},  {42009, 22, 23}, {42010, 22, 23},   {42011, 23, 22}, {42012, 21, 22},
    {42013, 18, 22},  {42014, 73, 22}, {42015, 79, 22},   {42017, 37, 22}, {42018, 45, 22},
    {42019, 39, 22},  {42020, 33, 22}, {43000, 19, 10},   {43001, 75, 47}, {43002, 7, 5},
    {43003, 5, 7},    {43005, 9, 11},  {43008, 9, 11},    {43009, 5, 7},   {43010, 9, 7},
    {43011, 32, 10},  {43012, 7, 5},   {43013, 15, 9},    {43014, 11, 9},  {43015, 24, 8},
};

const std::vector<Size> kLargeSet = {
    {41002, 167, 167}, {41006, 230, 324}, {41017, 230, 324}, {43000, 38, 20},
    {43001, 180, 84},  {43002, 14, 10},   {43003, 10, 14},   {43005, 18, 22},
    {43008, 18, 22},   {43009, 10, 14},   {43010, 18, 14},   {43011, 64, 20},
    {43012, 14, 10},   {43013, 30, 18},   {43014, 22, 18},   {43015, 48, 16},
};

// A PNG's colour type is the byte after the bit depth in IHDR: 2 is RGB, 6 is RGB with alpha.
int pngColourType(const std::string& bytes)
{
    return bytes.size() > 25 ? static_cast<unsigned char>(bytes[25]) : -1;
}

void expectSizes(const std::vector<Size>& set, std::string (*path)(int))
{
    for (const Size& s : set) {
        const std::string bytes = pngBytes(path(s.id));
        ASSERT_FALSE(bytes.empty()) << path(s.id);
        // An alpha channel would be a second kind of transparency beside the colour key.
        EXPECT_EQ(pngColourType(bytes), 2) << path(s.id) << " is not an RGB PNG without alpha";
        const std::unique_ptr<platform::Image> image = platform::Image::decode(bytes);
        ASSERT_NE(image, nullptr) << path(s.id);
        EXPECT_EQ(image->width(), s.width) << path(s.id);
        EXPECT_EQ(image->height(), s.height) << path(s.id);
    }
}

TEST(ImageResources, EveryImageHasItsSizeAsOpaqueRgb)
{
    expectSizes(kSmallSet, small);
    expectSizes(kLargeSet, large);

    // Screens fall back to the small image for every id the large set lacks, so the large folder
    // holds nothing but ids of the small set.
    std::set<std::string> known;
    for (const Size& s : kSmallSet)
        known.insert(small(s.id));
    for (const auto& entry : std::filesystem::directory_iterator(kImages + "large"))
        EXPECT_TRUE(known.count(entry.path().filename().string())) << entry.path();
}

struct Zone
{
    const char* name;
    int smallAnchorX, smallAnchorY;
    int largeAnchorX, largeAnchorY;
    int largeLeft, largeTop, largeRight, largeBottom; // inclusive
    std::vector<int> images;                          // what the screens put there
};

const std::vector<Zone> kZones = {
    {"up", 37, 9, 90, 13, 43, 0, 137, 22, {43011, 43012, 43013}},
    {"left", 16, 25, 28, 42, 0, 23, 49, 59, {43000, 43009}},
    {"centre", 37, 25, 90, 42, 58, 27, 120, 55, {43005, 43008, 43014}},
    {"right", 58, 25, 150, 42, 130, 23, 179, 59, {43003, 43010, 41011}},
    {"down", 37, 40, 90, 70, 43, 60, 136, 83, {43002, 43015}},
};

TEST(ImageResources, ThePadHoldsItsHitRectanglesAndItsZoneImages)
{
    const std::unique_ptr<platform::Image> smallPad = load(small(43001));
    const std::unique_ptr<platform::Image> largePad = load(large(43001));
    ASSERT_TRUE(smallPad && largePad);
    for (const Zone& zone : kZones) {
        EXPECT_LT(zone.largeRight, largePad->width()) << zone.name;
        EXPECT_LT(zone.largeBottom, largePad->height()) << zone.name;
        for (const int id : zone.images) {
            // Zone images are copied centred on the anchor; the large screen uses the large image
            // where there is one.
            const bool hasLarge = std::filesystem::exists(kImages + large(id));
            const std::unique_ptr<platform::Image> s = load(small(id));
            const std::unique_ptr<platform::Image> l = load(hasLarge ? large(id) : small(id));
            ASSERT_TRUE(s && l) << id;
            const int sx = zone.smallAnchorX - s->width() / 2, sy = zone.smallAnchorY - s->height() / 2;
            EXPECT_TRUE(sx >= 0 && sy >= 0 && sx + s->width() <= smallPad->width() &&
                        sy + s->height() <= smallPad->height())
                << id << " sticks out of the small pad in zone " << zone.name;
            const int lx = zone.largeAnchorX - l->width() / 2, ly = zone.largeAnchorY - l->height() / 2;
            EXPECT_TRUE(lx >= 0 && ly >= 0 && lx + l->width() <= largePad->width() &&
                        ly + l->height() <= largePad->height())
                << id << " sticks out of the large pad in zone " << zone.name;
        }
    }
}

struct Card
{
    std::string card;
    std::string mask;
    std::string placeholder;
    int artX, artY, artSide;
};

const std::vector<Card> kCards = {
    {small(41006), small(41017), small(41002), 11, 58, 93},
    {large(41006), large(41017), large(41002), 19, 104, 167},
};

TEST(ImageResources, TheArtBoxSitsInTheCardsWhiteFrameAndThePlaceholderFillsIt)
{
    for (const Card& c : kCards) {
        const std::unique_ptr<platform::Image> card = load(c.card);
        const std::unique_ptr<platform::Image> placeholder = load(c.placeholder);
        ASSERT_TRUE(card && placeholder) << c.card;
        EXPECT_EQ(placeholder->width(), c.artSide) << c.placeholder;
        EXPECT_EQ(placeholder->height(), c.artSide) << c.placeholder;
        ASSERT_LE(c.artX + c.artSide + 1, card->width()) << c.card;
        ASSERT_LE(c.artY + c.artSide + 1, card->height()) << c.card;
        // The ring of pixels just outside the box is the frame's white, on all four sides.
        for (int i = -1; i <= c.artSide; ++i) {
            EXPECT_EQ(at(*card, c.artX + i, c.artY - 1), kWhite) << c.card << " top, " << i;
            EXPECT_EQ(at(*card, c.artX + i, c.artY + c.artSide), kWhite) << c.card << " bottom, " << i;
            EXPECT_EQ(at(*card, c.artX - 1, c.artY + i), kWhite) << c.card << " left, " << i;
            EXPECT_EQ(at(*card, c.artX + c.artSide, c.artY + i), kWhite) << c.card << " right, " << i;
        }
        EXPECT_EQ(at(*card, card->width() / 2, 4), kCardGrey) << c.card;
        EXPECT_EQ(at(*card, 4, card->height() / 2), kCardGrey) << c.card;
    }
}

// After a dimmed card the mask must bring back exactly the corner pixels the card leaves in the
// screen's blue: one more and the dimmed card loses a pixel of its edge, one fewer and a dark
// pixel stays in the corner.
TEST(ImageResources, TheCornerMaskRestoresExactlyTheCardsCutCorners)
{
    for (const Card& c : kCards) {
        const std::unique_ptr<platform::Image> card = load(c.card);
        const std::unique_ptr<platform::Image> mask = load(c.mask);
        ASSERT_TRUE(card && mask) << c.card;
        ASSERT_EQ(card->width(), mask->width());
        ASSERT_EQ(card->height(), mask->height());
        int restored = 0;
        for (int y = 0; y < mask->height(); ++y) {
            for (int x = 0; x < mask->width(); ++x) {
                const Rgb m = at(*mask, x, y);
                ASSERT_TRUE(m == kKey || m == kScreenBlue)
                    << c.mask << " (" << x << ", " << y << ") is " << m;
                ASSERT_EQ(m == kScreenBlue, at(*card, x, y) == kScreenBlue)
                    << c.mask << " (" << x << ", " << y << ")";
                restored += m == kScreenBlue;
            }
        }
        const int w = mask->width() - 1, h = mask->height() - 1;
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {w, 0}, {0, h}, {w, h}})
            EXPECT_EQ(at(*mask, x, y), kScreenBlue) << c.mask << " corner (" << x << ", " << y << ")";
        EXPECT_LT(restored, 100) << c.mask;
    }
    const std::unique_ptr<platform::Image> smallMask = load(small(41017));
    ASSERT_NE(smallMask, nullptr);
    for (const auto& [cx, cy] : std::vector<std::pair<int, int>>{{0, 0}, {112, 0}, {0, 159}, {112, 159}}) {
        int inCorner = 0;
        for (int y = cy; y < cy + 3; ++y)
            for (int x = cx; x < cx + 3; ++x)
                inCorner += at(*smallMask, x, y) == kScreenBlue;
        EXPECT_EQ(inCorner, 3) << "corner at (" << cx << ", " << cy << ")";
    }
}

// An antialiased edge blended into the key colour leaves pink pixels that the key does not remove.
bool leansTowardKey(const Rgb& c)
{
    return c != kKey && c.g + 40 < c.r && c.g + 40 < c.b;
}

TEST(ImageResources, KeyedImagesAreTransparentOnlyInTheExactKeyColour)
{
    std::vector<std::string> keyed = {small(43001), large(43001), small(41023), small(41024)};
    for (int id = 41030; id <= 41041; ++id)
        keyed.push_back(small(id));
    for (const std::string& path : keyed) {
        const std::unique_ptr<platform::Image> image = load(path);
        ASSERT_NE(image, nullptr) << path;
        const int w = image->width() - 1, h = image->height() - 1;
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {w, 0}, {0, h}, {w, h}})
            EXPECT_EQ(at(*image, x, y), kKey) << path << " corner (" << x << ", " << y << ")";
        int key = 0;
        int pink = 0;
        std::string firstPink;
        for (int y = 0; y <= h; ++y) {
            for (int x = 0; x <= w; ++x) {
                const Rgb c = at(*image, x, y);
                key += c == kKey;
                if (leansTowardKey(c) && pink++ == 0)
                    firstPink = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        }
        EXPECT_EQ(pink, 0) << path << " has pixels blended with the key, the first at " << firstPink;
        // Something is drawn, and something is left out.
        EXPECT_GT(key, 0) << path;
        EXPECT_LT(key, (w + 1) * (h + 1)) << path;
    }
    // The pad itself is the pad colour where the zone images are copied onto it.
    for (const auto& [path, x, y] : std::vector<std::tuple<std::string, int, int>>{{small(43001), 37, 9},
                                                                                   {small(43001), 16, 25},
                                                                                   {large(43001), 90, 70},
                                                                                   {large(43001), 150, 42}}) {
        const std::unique_ptr<platform::Image> pad = load(path);
        ASSERT_NE(pad, nullptr);
        EXPECT_EQ(at(*pad, x, y), kBarGrey) << path << " (" << x << ", " << y << ")";
    }
}

int lightPixels(const platform::Image& image)
{
    int light = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const Rgb c = at(image, x, y);
            light += c.r > 200 && c.g > 200 && c.b > 200;
        }
    return light;
}

// Labels are copied without a key onto the bar or the pad, both RGB(51,51,51): their background
// must be exactly that colour, and a word that touches the image's edge has been cut off.
TEST(ImageResources, LabelsAreLightInkOnTheBarColourWithNothingCutOff)
{
    struct Label
    {
        std::string path;
        bool wholeBorder; // text with room all round; tiny pad labels use their full height
    };
    std::vector<Label> labels;
    for (const int id : {42000, 42001, 42005, 42006, 42007, 42008, 42009, 42010, 42011, 42012, 42013, 42014,
                         42015, 42017, 42018, 42019, 42020})
        labels.push_back({small(id), true});
    for (const int id : {43000, 43011, 43013, 43014, 43015}) {
        labels.push_back({small(id), false});
        labels.push_back({large(id), false});
    }
    for (const Label& label : labels) {
        const std::unique_ptr<platform::Image> image = load(label.path);
        ASSERT_NE(image, nullptr) << label.path;
        const int w = image->width(), h = image->height();
        for (int y = 0; y < h; ++y) {
            EXPECT_EQ(at(*image, 0, y), kBarGrey) << label.path << " left edge, row " << y;
            EXPECT_EQ(at(*image, w - 1, y), kBarGrey) << label.path << " right edge, row " << y;
        }
        if (label.wholeBorder) {
            for (int x = 0; x < w; ++x) {
                EXPECT_EQ(at(*image, x, 0), kBarGrey) << label.path << " top edge, column " << x;
                EXPECT_EQ(at(*image, x, h - 1), kBarGrey) << label.path << " bottom edge, column " << x;
            }
        }
        EXPECT_GE(lightPixels(*image), 8) << label.path;
    }
    const std::unique_ptr<platform::Image> blank = load(small(41011));
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(at(*blank, 0, 0), kBarGrey);
}

} // namespace
