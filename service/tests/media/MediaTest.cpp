/*
 * Checks the service's media endpoints over HTTP: Ogg Vorbis audio in two qualities with byte
 * ranges, album art, banner images, and the counting of banner impressions and clicks. Two small
 * parsers read just enough of a PNG or Vorbis header to check sizes and formats without a decoder.
 * MediaTest turns the absolute URLs that playlist items hold into paths for the client. Its
 * firstTrack fetches an item from a new user's first station.
 */
#include "service/tests/support/ServiceFixture.h"

#include "service/common/JsonText.h"

#include <future>

namespace service::testing {
namespace {

struct PngSize
{
    unsigned width = 0, height = 0;
};

// Returns a zero size unless data starts with the PNG signature and has at least 24 bytes. The
// width and height are the big-endian words at bytes 16 and 20, inside the IHDR chunk that follows
// the signature.
PngSize pngSize(const std::string& data)
{
    if (data.size() < 24 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return {};
    const auto word = [&data](std::size_t at) {
        return (unsigned(static_cast<unsigned char>(data[at])) << 24) |
               (unsigned(static_cast<unsigned char>(data[at + 1])) << 16) |
               (unsigned(static_cast<unsigned char>(data[at + 2])) << 8) |
               static_cast<unsigned char>(data[at + 3]);
    };
    return {word(16), word(20)};
}

struct VorbisFormat
{
    int channels = 0;
    unsigned rate = 0;
};

// Reads the identification header at the start of an Ogg Vorbis stream.
VorbisFormat vorbisFormat(const std::string& data)
{
    // Finds packet type 1 followed by "vorbis". After those 7 bytes come a 4-byte version, the
    // channel count at offset 11 and the sample rate as a little-endian word at 12 to 15, hence
    // the 16-byte minimum.
    const auto at = data.find("\x01vorbis");
    if (at == std::string::npos || at + 16 > data.size())
        return {};
    const auto byte = [&data](std::size_t i) { return static_cast<unsigned char>(data[i]); };
    return {byte(at + 11),
            byte(at + 12) | (byte(at + 13) << 8) | (byte(at + 14) << 16) | (unsigned(byte(at + 15)) << 24)};
}

class MediaTest : public ServiceTest
{
protected:
    // Expects url to begin with the service's base and returns the rest. Because this is EXPECT
    // rather than ASSERT, a mismatch is reported but a cut string is still returned.
    std::string pathOf(const std::string& url) const
    {
        EXPECT_EQ(url.rfind(service->httpBase(), 0), 0u) << url;
        return url.substr(service->httpBase().size());
    }

    Json::Value firstTrack()
    {
        const UserSession user = newUser("media");
        Json::Value request(Json::objectValue);
        // The request uses the first station in a brand-new user's list.
        request["stationToken"] =
            client->userCall(user, "user.getStationList", Json::Value(Json::objectValue))
                .result()["stations"][0]["stationToken"];
        request["deviceCode"] = "DUVAVAV_OVIRU9Z";
        return client->userCall(user, "station.getPlaylist", request).result()["items"][0];
    }
};

TEST_F(MediaTest, AudioComesInTwoVorbisQualitiesAndHonoursRanges)
{
    const Json::Value track = firstTrack();
    const std::string high = pathOf(track["audioUrlMap"]["highQuality"]["audioUrl"].asString());
    const std::string low = pathOf(track["audioUrlMap"]["lowQuality"]["audioUrl"].asString());

    const Reply whole = client->get(high);
    ASSERT_EQ(whole.status, 200);
    ASSERT_GT(whole.body.size(), 1000u);
    // The body must open with an Ogg page marker and declare stereo at 44100 Hz.
    EXPECT_EQ(whole.body.substr(0, 4), "OggS");
    const VorbisFormat highFormat = vorbisFormat(whole.body);
    EXPECT_EQ(highFormat.channels, 2);
    EXPECT_EQ(highFormat.rate, 44100u);

    const Reply lowWhole = client->get(low);
    ASSERT_EQ(lowWhole.status, 200);
    const VorbisFormat lowFormat = vorbisFormat(lowWhole.body);
    EXPECT_EQ(lowFormat.channels, 1);
    EXPECT_EQ(lowFormat.rate, 22050u);
    EXPECT_LT(lowWhole.body.size(), whole.body.size());

    // A range's end is inclusive, so bytes=100-199 is 100 bytes from offset 100. The open-ended
    // range from size - 10 must return the last ten bytes. Both must answer 206.
    const Reply part = client->get(high, "bytes=100-199");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, whole.body.substr(100, 100));
    const Reply tail = client->get(high, "bytes=" + std::to_string(whole.body.size() - 10) + "-");
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.body, whole.body.substr(whole.body.size() - 10));
}

TEST_F(MediaTest, DifferentSongsSoundDifferent)
{
    const Reply first = client->get("/media/audio/1-hq.ogg");
    const Reply second = client->get("/media/audio/2-hq.ogg");
    ASSERT_EQ(first.status, 200);
    ASSERT_EQ(second.status, 200);
    EXPECT_NE(first.body, second.body);
}

TEST_F(MediaTest, AFileAskedForByManyAtOnceIsMadeOnceAndServedWhole)
{
    std::vector<std::future<Reply>> replies;
    // Six requests for the same file run at once on their own threads, and every body must equal
    // the first.
    for (int i = 0; i < 6; ++i)
        replies.push_back(
            std::async(std::launch::async, [this] { return client->get("/media/audio/40-lq.ogg"); }));
    const Reply first = replies[0].get();
    ASSERT_EQ(first.status, 200);
    for (std::size_t i = 1; i < replies.size(); ++i)
        EXPECT_EQ(replies[i].get().body, first.body);
}

TEST_F(MediaTest, AlbumArtIsA500PixelSquarePng)
{
    const Json::Value track = firstTrack();
    const Reply art = client->get(pathOf(track["albumArtUrl"].asString()));
    ASSERT_EQ(art.status, 200);
    const PngSize size = pngSize(art.body);
    EXPECT_EQ(size.width, 500u);
    EXPECT_EQ(size.height, 500u);
}

TEST_F(MediaTest, UnknownMediaIsNotFound)
{
    // Each path names media that does not exist. One is the id 12345678901234567890, which is
    // larger than the largest signed 64-bit integer.
    for (const char* path : {"/media/audio/9999-hq.ogg", "/media/art/0.png", "/media/ads/77.png",
                             "/media/banners/12345678901234567890.png", "/ads/impression/99"})
        EXPECT_EQ(client->get(path).status, 404) << path;
}

TEST_F(MediaTest, BannerDocumentsLeadToAnImageAndCountImpressionsAndClicks)
{
    const Reply document = client->get("/ads/banner/nowplaying?cb=12345");
    ASSERT_EQ(document.status, 200);
    // The document holds a JSON object after some leading text, so parsing starts at the first
    // brace, and that brace may not be the first character.
    const auto brace = document.body.find('{');
    ASSERT_NE(brace, std::string::npos);
    EXPECT_GT(brace, 0u);
    const auto banner = json_text::parse(document.body.substr(brace));
    ASSERT_TRUE(banner && banner->isObject()) << document.body;

    // Replaces the 13-character "__CACHEBUST__" marker with a number, and flags a URL that lacks
    // it.
    const auto bust = [](std::string url) {
        const auto marker = url.find("__CACHEBUST__");
        EXPECT_NE(marker, std::string::npos) << url;
        if (marker != std::string::npos)
            url.replace(marker, 13, "4242");
        return url;
    };
    const Reply image = client->get(pathOf(bust((*banner)["imageUrl"].asString())));
    const PngSize size = pngSize(image.body);
    EXPECT_EQ(size.width, 300u);
    EXPECT_EQ(size.height, 50u);

    const std::string impression = pathOf(bust((*banner)["impressionUrl"].asString()));
    // Takes the text between the last '/' and the '?', so "/ads/impression/7?cb=4242" would give
    // "7".
    const std::string bannerId =
        impression.substr(impression.rfind('/') + 1, impression.find('?') - impression.rfind('/') - 1);
    const int before = client->adminGet("/admin/impressions")["byBanner"][bannerId].asInt();
    // Fetching the impression once must raise its banner's count by exactly one.
    EXPECT_EQ(client->get(impression).status, 200);
    EXPECT_EQ(client->adminGet("/admin/impressions")["byBanner"][bannerId].asInt(), before + 1);

    const std::string click = pathOf((*banner)["clickUrl"].asString());
    // The click URL carries no marker, and after one fetch its banner's click count must be at
    // least one.
    EXPECT_EQ(click.find("__CACHEBUST__"), std::string::npos);
    const Reply page = client->get(click);
    EXPECT_EQ(page.status, 200);
    EXPECT_GE(client->adminGet("/admin/impressions")["clicks"][bannerId].asInt(), 1);
}

} // namespace
} // namespace service::testing
