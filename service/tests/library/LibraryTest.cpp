/*
 * Runs the service's music-library mode end to end. A fixture folder of songs is served by a
 * spawned service process, and the tests drive it through its client to check search, stations and
 * their playlists, feedback, media and art, and rescans after files change. Read-only tests share
 * one suite-wide fixture and service, each with a fresh user. Tests that change files or flags
 * build their own LibraryFixture and LibraryService. The last tests skip the process: they give a
 * hand-made Catalogue to PlaylistMaker with fixed random seeds, encode synthetic audio and measure
 * it with TagLib, and Cairo decodes the returned PNGs.
 */
#include "service/catalogue/AudioSynth.h"
#include "service/catalogue/PlaylistMaker.h"
#include "service/media/AudioEncoder.h"
#include "service/tests/support/LibraryFixture.h"
#include "service/tests/support/LibraryService.h"
#include "service/tests/support/ServiceFixture.h"

#include <cairo.h>
#include <gst/gst.h>
#include <taglib/fileref.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <signal.h>

namespace service::testing {
namespace {

using velmara::testing::ServiceProcess;

// Streams the whole file buffer in binary, so tag bytes such as Latin-1 come back unchanged; a
// file that cannot be opened gives an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

struct Pixel
{
    int red = 0, green = 0, blue = 0;
};

// The size and two corner pixels of a PNG, read with Cairo.
struct PngLook
{
    int width = 0, height = 0;
    Pixel topLeft, topRight;
};

// Cairo loads PNGs here only from a path, so the bytes go to a temporary file named after the
// process id and are removed once loaded. If decoding fails, the result stays all zeros and fails
// the callers' size checks.
PngLook lookAt(const std::string& png)
{
    const std::string path = std::filesystem::temp_directory_path().string() + "/velmara-art-" +
                             std::to_string(::getpid()) + ".png";
    std::ofstream(path, std::ios::binary) << png;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    std::filesystem::remove(path);
    PngLook look;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        // Cairo requires a flush before the raw pixel data is read.
        cairo_surface_flush(surface);
        look.width = cairo_image_surface_get_width(surface);
        look.height = cairo_image_surface_get_height(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const auto at = [&](int x, int y) {
            // Each row is stride bytes and each pixel four, so with a stride of 2000 the pixel
            // (2,2) starts at byte 2*2000+2*4 = 4008.
            const auto* p = data + y * stride + x * 4; // ARGB32, little-endian: B G R A
            return Pixel{p[2], p[1], p[0]};
        };
        // Sampling two pixels in from the edge avoids any border on the picture.
        look.topLeft = at(2, 2);
        // width-3 is the column that mirrors x=2 on the right; on a 500-wide image that is 497.
        look.topRight = at(look.width - 3, 2);
    }
    cairo_surface_destroy(surface);
    return look;
}

// The untagged fixture song has an empty title, and the service names it after its file, so
// "Wanderer" maps to that entry. An unknown title throws, so a misspelt name fails loudly instead
// of matching nothing.
const FixtureSong& fixtureSongTitled(const std::string& title)
{
    for (const FixtureSong& song : LibraryFixture::songs())
        if (song.title == title || (song.title.empty() && title == "Wanderer"))
            return song;
    throw std::runtime_error("no fixture song " + title);
}

// One fixture library and one service on it for the tests that only read.
class LibraryTest : public ::testing::Test
{
protected:
    // Built once for all LibraryTest tests. If the fixture reports an error, no service is
    // started, and SetUp then fails each test with that error.
    static void SetUpTestSuite()
    {
        s_library = new LibraryFixture;
        if (s_library->error().empty()) {
            // Tags alone: what the analysis adds is tested apart, and would race these reasons.
            s_service = new LibraryService(s_library->folder(), "", {"--analysis-threads", "0"});
            s_service->start();
        }
    }
    // Deletes in reverse order of creation; deleting a null service is harmless when the fixture
    // failed.
    static void TearDownTestSuite()
    {
        delete s_service;
        delete s_library;
        s_service = nullptr;
        s_library = nullptr;
    }
    // A fresh user per test, under a unique email, keeps one test's stations and feedback out of
    // another's on the shared service. value_or turns a failed createUser into an empty token,
    // which the next assertion catches.
    void SetUp() override
    {
        ASSERT_TRUE(s_library->error().empty()) << s_library->error();
        ASSERT_TRUE(s_service->client) << s_service->error;
        user = s_service->client->createUser(ServiceClient::uniqueEmail("library")).value_or(UserSession{});
        ASSERT_FALSE(user.userAuthToken.empty());
    }

    std::string stationOf(const std::string& text) const
    {
        return stationFromSearch(*s_service->client, user, text);
    }

    // The tracks of count playlists of a station.
    std::vector<Json::Value> tracks(const std::string& stationToken, int count) const
    {
        // Each playlist call asks for a new playlist, so count calls collect count playlists'
        // items in order of play.
        std::vector<Json::Value> all;
        for (int i = 0; i < count; ++i)
            for (const Json::Value& item : s_service->playlist(user, stationToken))
                all.push_back(item);
        return all;
    }

    static const FixtureSong& fixtureSong(const std::string& title) { return fixtureSongTitled(title); }

    static inline LibraryFixture* s_library = nullptr;
    static inline LibraryService* s_service = nullptr;
    UserSession user;
};

TEST_F(LibraryTest, SearchFindsTheLibraryIgnoringCaseAndAccentsWithExactScores)
{
    // The MP3's tags are Latin-1 on disk and come back as UTF-8.
    EXPECT_NE(readFile(s_library->pathOf(fixtureSong("Primeira Onda"))).find("Quinta Mar\xe9"),
              std::string::npos);
    // Lower case and no accent still find the accented artist, with a full score.
    const Json::Value artists = s_service->search(user, "quinta mare")["artists"];
    ASSERT_EQ(artists.size(), 1u);
    EXPECT_EQ(artists[0]["artistName"], "Quinta Mar\xc3\xa9");
    EXPECT_EQ(artists[0]["score"], 100);

    // A file without tags is named after its folders and its file name.
    const Json::Value songs = s_service->search(user, "WANDERER")["songs"];
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs[0]["songName"], "Wanderer");
    EXPECT_EQ(songs[0]["artistName"], "Untagged Artist");
    EXPECT_EQ(songs[0]["score"], 100);

    // A prefix finds the artist too, but with a lower score than an exact name.
    const Json::Value near = s_service->search(user, "harb")["artists"];
    ASSERT_EQ(near.size(), 1u);
    EXPECT_EQ(near[0]["artistName"], "Harbor Lights");
    EXPECT_LT(near[0]["score"].asInt(), 100);
}

TEST_F(LibraryTest, AnArtistStationLeansOnTheArtistAndNamesTheRealReasons)
{
    const std::string station = stationOf("Harbor Lights");
    std::map<std::string, int> byArtist;
    // Fifteen playlists of four give 60 tracks. With two of the artist's songs in nearly every
    // playlist, that is close to 30, so 25 leaves room for a few misses.
    const std::vector<Json::Value> all = tracks(station, 15);
    for (const Json::Value& item : all) {
        ASSERT_TRUE(item.isMember("trackToken")) << "no ads in library mode: " << item;
        ++byArtist[item["artistName"].asString()];
    }
    // Two of six songs are the artist's; with its affinity both are in almost every playlist of four.
    EXPECT_GE(byArtist["Harbor Lights"], 25);

    // Only the first Tide is explained. The return ends the test there, and the FAIL below is
    // reached only if Tide never played.
    for (const Json::Value& item : all) {
        if (item["songName"] != "Tide")
            continue;
        Json::Value request(Json::objectValue);
        request["stationToken"] = station;
        request["trackToken"] = item["trackToken"];
        const Json::Value explanations =
            s_service->client->userCall(user, "track.explainTrack", request).result()["explanations"];
        std::set<std::string> reasons;
        for (const Json::Value& entry : explanations)
            reasons.insert(entry["focusTraitName"].asString());
        // The reasons must name its artist, genre and decade, and nothing more.
        EXPECT_EQ(reasons,
                  (std::set<std::string>{"songs by Harbor Lights", "Jazz music", "music of the 1970s"}));
        return;
    }
    FAIL() << "Tide never played on its own artist's station";
}

TEST_F(LibraryTest, ASongRatedDownNeverComesBackOnThatStation)
{
    const std::string station = stationOf("Harbor Lights");
    std::string tideToken;
    // Up to 20 playlists are searched for Tide, stopping at the first playlist that holds it.
    for (int i = 0; i < 20 && tideToken.empty(); ++i)
        for (const Json::Value& item : s_service->playlist(user, station))
            if (item["songName"] == "Tide")
                tideToken = item["trackToken"].asString();
    ASSERT_FALSE(tideToken.empty());
    Json::Value feedback(Json::objectValue);
    feedback["stationToken"] = station;
    feedback["trackToken"] = tideToken;
    feedback["isPositive"] = false;
    ASSERT_TRUE(s_service->client->userCall(user, "station.addFeedback", feedback).ok());
    // After the negative feedback, none of 20 further playlists may hold Tide.
    for (const Json::Value& item : tracks(station, 20))
        EXPECT_NE(item["songName"], "Tide");
}

TEST_F(LibraryTest, AStationPlaysEverySongBeforeItRepeatsOne)
{
    const std::string station = stationOf("Copper Fields");
    std::set<std::string> heard;
    for (int i = 0; i < 2; ++i)
        for (const Json::Value& item : s_service->playlist(user, station))
            heard.insert(item["songName"].asString());
    // Six songs, two playlists of four: the second takes the two the first left out.
    EXPECT_EQ(heard.size(), LibraryFixture::songs().size());
}

TEST_F(LibraryTest, HighQualityIsTheFileItselfWithRangesAndLowQualityATranscode)
{
    // Primeira Onda is the Latin-1-tagged MP3 by the station's artist.
    const std::string station = stationOf("Quinta Mare");
    std::map<std::string, Json::Value> byName;
    for (const Json::Value& item : tracks(station, 10))
        byName[item["songName"].asString()] = item;
    ASSERT_TRUE(byName.count("Primeira Onda"));
    const Json::Value& item = byName["Primeira Onda"];
    const std::string file = readFile(s_library->pathOf(fixtureSong("Primeira Onda")));

    const Reply whole =
        s_service->client->get(s_service->pathOf(item["audioUrlMap"]["highQuality"]["audioUrl"].asString()));
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body == file);
    // The range is inclusive: 100 through 1123 is 1024 bytes, hence substr(100, 1024) and 206
    // Partial Content.
    const Reply slice = s_service->client->get(
        s_service->pathOf(item["audioUrlMap"]["highQuality"]["audioUrl"].asString()), "bytes=100-1123");
    EXPECT_EQ(slice.status, 206);
    EXPECT_TRUE(slice.body == file.substr(100, 1024));

    const Reply low =
        s_service->client->get(s_service->pathOf(item["audioUrlMap"]["lowQuality"]["audioUrl"].asString()));
    ASSERT_EQ(low.status, 200);
    EXPECT_EQ(low.body.compare(0, 4, "OggS"), 0);
    // The Vorbis identification header is the byte 1, "vorbis" and a four-byte version, so the
    // channel count sits at offset 1+6+4 = 11.
    const auto header = low.body.find("\x01vorbis");
    ASSERT_NE(header, std::string::npos);
    EXPECT_EQ(static_cast<unsigned char>(low.body[header + 11]), 1); // mono
    // A transcode at most twice the file's size rules out something raw, such as uncompressed
    // audio.
    EXPECT_LT(low.body.size(), file.size() * 2);
}

// The art of the first song of the artist a station plays: in so small a library an artist's station
// may well start with another artist.
std::string artPathOf(const LibraryService& service, const UserSession& user, const std::string& station,
                      const std::string& artist)
{
    // Searches up to 20 playlists for the first track by the artist; an empty path tells the
    // caller none came.
    for (int i = 0; i < 20; ++i)
        for (const Json::Value& item : service.playlist(user, station))
            if (item["artistName"] == artist)
                return service.pathOf(item["albumArtUrl"].asString());
    return {};
}

TEST_F(LibraryTest, ArtIsTheEmbeddedPictureElseTheFolderCoverScaledForTheClient)
{
    // The two artists cover the two sources the test name gives: an embedded picture and a folder
    // cover.
    for (const std::string artist : {"Harbor Lights", "Copper Fields"}) {
        const std::string artPath = artPathOf(*s_service, user, stationOf(artist), artist);
        ASSERT_FALSE(artPath.empty()) << artist;
        const Reply art = s_service->client->get(artPath);
        ASSERT_EQ(art.status, 200) << artist;
        const PngLook look = lookAt(art.body);
        // The art is 500 by 500 whatever size the source picture has.
        EXPECT_EQ(look.width, 500) << artist;
        EXPECT_EQ(look.height, 500) << artist;
        // The test picture's colour bars: white or grey on the left, blue on the right.
        EXPECT_GT(look.topLeft.red, 150) << artist;
        EXPECT_GT(look.topLeft.green, 150) << artist;
        EXPECT_GT(look.topLeft.blue, 150) << artist;
        EXPECT_LT(look.topRight.red, 40) << artist;
        EXPECT_GT(look.topRight.blue, 150) << artist;
    }
}

// A folder cover replaced while the service runs is what the next request for the album's art shows.
TEST(LibraryArtTest, AReplacedFolderCoverReplacesTheArt)
{
    // With the watcher off, no rescan can pick up the new cover, so the change can reach the art
    // only through the art request itself.
    LibraryFixture library;
    ASSERT_TRUE(library.error().empty()) << library.error();
    LibraryService service(library.folder(), "", {"--library-watch", "off"});
    ASSERT_TRUE(service.start()) << service.error;
    const UserSession user = *service.client->createUser(ServiceClient::uniqueEmail("cover"));
    const std::string artPath =
        artPathOf(service, user, stationFromSearch(*service.client, user, "Copper Fields"), "Copper Fields");
    ASSERT_FALSE(artPath.empty());
    EXPECT_GT(lookAt(service.client->get(artPath).body).topLeft.green, 150) << "the test picture first";

    const std::string coverPath = library.folder() + "/Copper Fields/Dust/cover.png";
    // A new Cairo image surface is cleared, so this 40-by-40 picture is black.
    cairo_surface_t* black = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 40);
    // Writing to a side file and renaming it over the cover means the service never reads a
    // half-written PNG.
    ASSERT_EQ(cairo_surface_write_to_png(black, (coverPath + ".new").c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(black);
    std::filesystem::rename(coverPath + ".new", coverPath);

    const Reply art = service.client->get(artPath);
    ASSERT_EQ(art.status, 200);
    const PngLook look = lookAt(art.body);
    // Still 500 wide although the new source is 40 wide, so it is scaled up as well.
    EXPECT_EQ(look.width, 500);
    EXPECT_LT(look.topLeft.green, 40) << "the new, black cover";
    EXPECT_LT(look.topRight.blue, 40) << "the new, black cover";
}

TEST_F(LibraryTest, NothingButLibrarySongsIsServedByNumber)
{
    // Covers an id past the library, id 0, an encoded path climbing out of the media folder, and
    // an ad path. Every one must be 404.
    for (const char* path : {"/media/audio/999999-hq.ogg", "/media/audio/0-hq.ogg", "/media/art/999999.png",
                             "/media/audio/..%2F..%2Fetc%2Fpasswd-hq.ogg", "/ads/banner/splash"})
        EXPECT_EQ(s_service->client->get(path).status, 404) << path;
}

TEST(LibraryRescanTest, AMovedSongKeepsItsIdentityAndAVanishedOneStopsPlaying)
{
    LibraryFixture library;
    ASSERT_TRUE(library.error().empty()) << library.error();
    // The data folder sits beside the library folder and is named after it, e.g. /tmp/lib gives
    // /tmp/lib-data.
    std::string dataDir = std::filesystem::path(library.folder()).parent_path().string() + "/" +
                          std::filesystem::path(library.folder()).filename().string() + "-data";
    // The destructor removes the data folder on every way out of the test, including a failed
    // ASSERT that returns early.
    struct Cleanup
    {
        std::string path;
        ~Cleanup() { std::filesystem::remove_all(path); }
    } cleanup{dataDir};

    std::string swellToken;
    {
        LibraryService service(library.folder(), dataDir);
        ASSERT_TRUE(service.start()) << service.error;
        const UserSession user = *service.client->createUser("keeper@example.com");
        swellToken = service.search(user, "Swell")["songs"][0]["musicToken"].asString();
        ASSERT_FALSE(swellToken.empty());
    }
    const std::string from = library.folder() + "/Harbor Lights/Night/02 Swell.opus";
    std::filesystem::create_directories(library.folder() + "/Elsewhere");
    std::filesystem::rename(from, library.folder() + "/Elsewhere/renamed.opus");
    // Of the six fixture songs, one is moved and one deleted, which leaves the four unchanged that
    // the log must report.
    std::filesystem::remove(library.folder() + "/Copper Fields/Dust/01 Dry.m4a");

    LibraryService service(library.folder(), dataDir);
    ASSERT_TRUE(service.start()) << service.error;
    const std::string log = service.process.logText();
    EXPECT_NE(log.find("1 moved"), std::string::npos) << log;
    EXPECT_NE(log.find("1 vanished"), std::string::npos) << log;
    EXPECT_NE(log.find("4 unchanged"), std::string::npos) << log;

    // The user made by the first service must still exist after the restart, read back from the
    // same dataDir.
    const UserSession user = *service.client->login("keeper@example.com", "secret1");
    // The moved song keeps the token it had before the move.
    EXPECT_EQ(service.search(user, "Swell")["songs"][0]["musicToken"], swellToken);
    EXPECT_TRUE(service.search(user, "Dry")["songs"].empty());
    const std::string station = stationFromSearch(*service.client, user, "Copper Fields");
    for (int i = 0; i < 10; ++i)
        for (const Json::Value& item : service.playlist(user, station))
            EXPECT_NE(item["songName"], "Dry");
}

// While the service runs, a rescan asked for over the admin interface or with SIGHUP finds a file
// added after start and drops a removed one from search and from the stations that played it. The
// watcher is off, so only the request itself can have caused the rescan.
TEST(LibraryRescanTest, ARescanAskedForWhileRunningFindsAddedFilesAndDropsRemovedOnes)
{
    LibraryFixture library;
    ASSERT_TRUE(library.error().empty()) << library.error();
    LibraryService service(library.folder(), "", {"--library-watch", "off"});
    ASSERT_TRUE(service.start()) << service.error;
    const UserSession user = *service.client->createUser(ServiceClient::uniqueEmail("rescan"));

    // One rescan trigger, with the song it adds and the song it removes.
    struct Case
    {
        const char* trigger;
        FixtureSong added;
        std::string removed; // a fixture song, with a station of its artist made before
        std::string removedArtist;
    };
    const std::vector<Case> cases = {
        {"POST /admin/rescan",
         {"Newcomer/First/01 Lantern.flac", "Lantern", "Newcomer", "First", {"Rock"}, 2011, 500, false},
         "Dry",
         "Copper Fields"},
        {"SIGHUP",
         {"Newcomer/Second/01 Meadow.ogg", "Meadow", "Newcomer", "Second", {"Jazz"}, 1977, 540, false},
         "Tide",
         "Harbor Lights"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        const std::string station = stationFromSearch(*service.client, user, c.removedArtist);
        // The removed song must have played on its artist's station first, so its absence
        // afterwards means something.
        ASSERT_GT(service.played(user, station, 10).count(c.removed), 0U);
        ASSERT_TRUE(library.add(c.added)) << library.error();
        std::filesystem::remove(library.pathOf(fixtureSongTitled(c.removed)));
        EXPECT_FALSE(service.finds(user, c.added.title)); // nothing rescans by itself here

        // The service answers SIGHUP in the background, so the test polls; the admin request is
        // checked at once.
        if (std::string(c.trigger) == "SIGHUP") {
            ASSERT_EQ(kill(service.process.pid(), SIGHUP), 0);
            EXPECT_TRUE(service.eventuallyFinds(user, c.added.title));
        } else {
            const Reply reply = service.client->post("/admin/rescan", "{}");
            EXPECT_EQ(reply.status, 200) << reply.body;
            EXPECT_TRUE(service.finds(user, c.added.title)); // the answer waits for the rescan
        }
        EXPECT_FALSE(service.finds(user, c.removed));
        EXPECT_EQ(service.played(user, station, 10).count(c.removed), 0U);
        const std::string added = stationFromSearch(*service.client, user, c.added.title);
        // A station made from the added song must play it, so the song reached the stations as
        // well as search.
        EXPECT_GT(service.played(user, added, 5).count(c.added.title), 0U);
    }
    // The service must outlive both triggers; SIGHUP's default action would have ended it.
    EXPECT_TRUE(service.process.running());
}

// With no request at all, the watcher notices a new folder with a song and a removed song once the
// changes settle; the rescan ends with the same summary line as the one at start.
TEST(LibraryRescanTest, TheWatcherFindsChangesInTheFoldersByItself)
{
    LibraryFixture library;
    ASSERT_TRUE(library.error().empty()) << library.error();
    // Started without the watch flag, so any rescan here must come from the watcher.
    LibraryService service(library.folder());
    ASSERT_TRUE(service.start()) << service.error;
    const UserSession user = *service.client->createUser(ServiceClient::uniqueEmail("watcher"));

    // Removed first: a rescan that finds the new song has seen the removal too.
    std::filesystem::remove(library.pathOf(fixtureSongTitled("Swell")));
    ASSERT_TRUE(library.add({"Late Band/Fresh Album/01 Orchard.mp3",
                             "Orchard",
                             "Late Band",
                             "Fresh Album",
                             {"Folk"},
                             1999,
                             580,
                             false}))
        << library.error();
    EXPECT_TRUE(service.eventuallyFinds(user, "Orchard")) << service.process.logText();
    EXPECT_FALSE(service.finds(user, "Swell"));
    // The summary line counts the removed song, which shows the same rescan saw both changes.
    EXPECT_NE(service.process.logText().find("1 vanished"), std::string::npos) << service.process.logText();
}

// The inotify descriptors a process holds, read from its open files.
int inotifyDescriptors(pid_t pid)
{
    // Counts the entries under /proc/<pid>/fd whose link target is anon_inode:inotify. The error
    // code makes a process with no such folder count 0 instead of throwing.
    int count = 0;
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        // A descriptor closed during the loop gives an empty target here rather than an exception,
        // so it is simply not counted.
        std::error_code gone; // a descriptor closed meanwhile
        count += std::filesystem::read_symlink(entry.path(), gone).string() == "anon_inode:inotify";
    }
    return count;
}

TEST(LibraryRescanTest, TheWatcherRunsOnlyWhenItIsOn)
{
    LibraryFixture library;
    ASSERT_TRUE(library.error().empty()) << library.error();
    // "on" must hold exactly one inotify descriptor and "off" none.
    for (const auto& [watch, descriptors] : {std::pair<const char*, int>{"on", 1}, {"off", 0}}) {
        SCOPED_TRACE(watch);
        LibraryService service(library.folder(), "", {"--library-watch", watch, "--analysis-threads", "0"});
        ASSERT_TRUE(service.start()) << service.error;
        // The watcher is made before the ready line, and nothing else of the service uses inotify.
        EXPECT_EQ(inotifyDescriptors(service.process.pid()), descriptors);
    }
}

TEST(LibraryRescanTest, ALibraryWithoutMusicIsAClearMessageAtStart)
{
    // The fixture is built in full and then every song file is removed, leaving only folders and
    // any covers.
    LibraryFixture library; // made, then emptied of music
    for (const FixtureSong& song : LibraryFixture::songs())
        std::filesystem::remove(library.pathOf(song));
    LibraryService service(library.folder());
    // Start must fail and name the empty folder in the log.
    EXPECT_FALSE(service.start());
    EXPECT_NE(service.process.logText().find("no music found in " + library.folder()), std::string::npos)
        << service.process.logText();
}

// A library catalogue by hand: a seed song, one of its artist, one sharing its genre and decade,
// one sharing only the genre, and one unrelated.
Catalogue handMadeLibrary()
{
    // The album id reuses the artist id, one album per artist. Traits are each genre plus " music"
    // and the decade: 1975/10*10 = 1970 gives "music of the 1970s". So 1972 shares the seed's
    // decade, while 1990 and 2005 do not.
    const auto song = [](int id, int artist, const char* name, std::vector<std::string> genres, int year) {
        Song made;
        made.id = id;
        made.albumId = artist;
        made.artistId = artist;
        made.name = name;
        made.year = year;
        made.genres = genres;
        for (const auto& genre : genres)
            made.traits.push_back(genre + " music");
        made.traits.push_back("music of the " + std::to_string(year / 10 * 10) + "s");
        return made;
    };
    return Catalogue::ofLibrary(
        {{1, "Seed", "Jazz"}, {2, "Near", "Jazz"}, {3, "Far", "Jazz"}, {4, "Other", "Rock"}},
        {{1, 1, "A", "", 0}, {2, 2, "B", "", 0}, {3, 3, "C", "", 0}, {4, 4, "D", "", 0}},
        {song(10, 1, "seed", {"Jazz"}, 1975), song(11, 1, "same artist", {"Jazz"}, 1990),
         song(20, 2, "genre and decade", {"Jazz"}, 1972), song(30, 3, "genre only", {"Jazz"}, 2005),
         song(40, 4, "unrelated", {"Rock"}, 2005)},
        false);
}

TEST(LibraryStationTest, ASongStationPrefersWhatSharesArtistGenreAndDecade)
{
    const Catalogue catalogue = handMadeLibrary();
    const PlaylistMaker maker(catalogue);
    Station station;
    station.seedKind = SeedKind::Song;
    station.seedId = 10;
    // A fixed seed makes the 2000 draws and their counts reproducible.
    std::mt19937 random(42);
    std::map<int, int> firstPicks;
    for (int i = 0; i < 2000; ++i)
        ++firstPicks[maker.choose(station, {}, {}, false, 1, random).at(0)];
    EXPECT_GT(firstPicks[11], firstPicks[20]);
    EXPECT_GT(firstPicks[20], firstPicks[30]);
    EXPECT_GT(firstPicks[30], firstPicks[40]);
    // Even the song sharing nothing with the seed is picked at least once in 2000 draws.
    EXPECT_GT(firstPicks[40], 0); // nothing is ever wholly out of reach
}

TEST(LibraryStationTest, RecentSongsComeBackOnlyOnceNoOtherIsLeft)
{
    const Catalogue catalogue = handMadeLibrary();
    const PlaylistMaker maker(catalogue);
    Station station;
    station.seedKind = SeedKind::Song;
    station.seedId = 10;
    // Songs 10 and 11 are passed as recent on every call below.
    std::mt19937 random(3);
    for (int i = 0; i < 50; ++i) {
        // Three picks use exactly the three songs not passed as recent.
        const std::vector<int> three = maker.choose(station, {}, {}, false, 3, random, {10, 11});
        EXPECT_EQ(std::set<int>(three.begin(), three.end()), (std::set<int>{20, 30, 40}));
        const std::vector<int> four = maker.choose(station, {}, {}, false, 4, random, {10, 11});
        ASSERT_EQ(four.size(), 4u);
        // With four asked for, the first three are still the non-recent ones, and only the fourth
        // comes from the recent songs.
        EXPECT_EQ(std::set<int>(four.begin(), four.begin() + 3), (std::set<int>{20, 30, 40}));
    }
}

TEST(AudioEncoderTest, ATrackOfAMinuteAndMoreIsEncodedWhole)
{
    // GStreamer must be initialised before the encoder is used.
    gst_init(nullptr, nullptr);
    const std::string path = std::filesystem::temp_directory_path().string() + "/velmara-long-" +
                             std::to_string(::getpid()) + ".ogg";
    std::string error;
    // The second argument of render matches the 61 seconds the length check below expects.
    ASSERT_TRUE(AudioEncoder::encode(AudioSynth::render(7, 61), AudioQuality::Low, path, error)) << error;
    TagLib::FileRef file(path.c_str());
    ASSERT_FALSE(file.isNull());
    // A length within half a second of 61 s shows nothing was cut off past the first minute.
    EXPECT_NEAR(file.audioProperties()->lengthInMilliseconds(), 61000, 500);
    std::filesystem::remove(path);
}

} // namespace
} // namespace service::testing
