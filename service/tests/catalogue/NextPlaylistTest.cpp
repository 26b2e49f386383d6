/*
 * Runs a separate service process and checks the playlist it prepares ahead. Through its media
 * folder, the test checks that the next playlist's song has its audio made before it is asked for,
 * and that a made song rated down is replaced. SetUp logs in, creates a user and takes the first
 * station's token. playlistSong asks for one playlist and turns its track token into a song id.
 * songsMade polls the media folder until the expected number of songs have audio.
 */
#include "service/rpc/CatalogueTokens.h"
#include "service/tests/support/ServiceClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

namespace service::testing {
namespace {

// A service of its own, one song a playlist, so that the songs whose audio is made can be told
// apart by the files in its media folder.
class NextPlaylistTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        service =
            std::make_unique<velmara::testing::ServiceProcess>(velmara::testing::ServiceProcess::Options{
                "", "", 2, {"--ad-every", "0", "--playlist-size", "1"}});
        std::string error;
        ASSERT_TRUE(service->start(&error)) << error;
        client = std::make_unique<ServiceClient>(*service);
        ASSERT_TRUE(client->partnerLogin().ok());
        // If user creation fails, user is an empty session and the station check below fails.
        user = client->createUser(ServiceClient::uniqueEmail("next")).value_or(UserSession{});
        station = client->userCall(user, "user.getStationList", Json::Value(Json::objectValue))
                      .result()["stations"][0]["stationToken"]
                      .asString();
        ASSERT_FALSE(station.empty());
    }

    int playlistSong()
    {
        Json::Value request(Json::objectValue);
        request["stationToken"] = station;
        request["deviceCode"] = "DUVAVAV_OVIRU9Z";
        const Json::Value items = client->userCall(user, "station.getPlaylist", request).result()["items"];
        EXPECT_EQ(items.size(), 1u);
        // A token that doesn't parse as a track gives -1.
        return CatalogueTokens::parseTrack(items[0]["trackToken"].asString()).value_or(-1);
    }

    // The songs whose high-quality audio is made, once there are count of them.
    std::set<int> songsMade(std::size_t count)
    {
        // Only the high-quality file counts, one per song, and its first group is the song id.
        static const std::regex name("song-([0-9]+)-2s-hq\\.ogg");
        std::set<int> songs;
        // Up to 600 polls 50 ms apart, about 30 seconds, stopping once count songs are seen; the
        // set is rebuilt on each poll.
        for (int attempt = 0; attempt < 600 && songs.size() < count; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            songs.clear();
            // If the folder can't be opened yet, the iterator is empty and the next poll tries
            // again.
            std::error_code ignored;
            for (const auto& entry :
                 std::filesystem::directory_iterator(service->dataDir() + "/media", ignored)) {
                std::smatch match;
                const std::string file = entry.path().filename().string();
                if (std::regex_match(file, match, name))
                    songs.insert(std::stoi(match[1]));
            }
        }
        EXPECT_EQ(songs.size(), count);
        return songs;
    }

    std::unique_ptr<velmara::testing::ServiceProcess> service;
    std::unique_ptr<ServiceClient> client;
    UserSession user;
    std::string station;
};

TEST_F(NextPlaylistTest, TheNextPlaylistsFirstSongIsMadeBeforeItIsAskedForAndDroppedOnceRatedDown)
{
    const int first = playlistSong();
    // The first playlist's song plus one more, which is the song made for the playlist not yet
    // asked for.
    std::set<int> made = songsMade(2);
    made.erase(first);
    ASSERT_EQ(made.size(), 1u);
    const int prepared = *made.begin();
    EXPECT_EQ(playlistSong(), prepared);

    // The song chosen next is rated down before it is asked for: another takes its place.
    made = songsMade(3);
    made.erase(first);
    made.erase(prepared);
    ASSERT_EQ(made.size(), 1u);
    const int stale = *made.begin();
    Json::Value feedback(Json::objectValue);
    feedback["stationToken"] = station;
    feedback["trackToken"] = CatalogueTokens::track(stale);
    feedback["isPositive"] = false;
    ASSERT_TRUE(client->userCall(user, "station.addFeedback", feedback).ok());
    const int after = playlistSong();
    // The rated-down song is not served even though its audio was already made.
    EXPECT_NE(after, stale);
    EXPECT_NE(after, -1);
}

} // namespace
} // namespace service::testing
