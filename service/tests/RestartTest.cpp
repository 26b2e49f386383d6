/*
 * Runs the service as a separate process and checks what survives a stop and a fresh start. The
 * first test sets up a user with a device link, a renamed station, negative feedback, a song
 * bookmark and an explicit-content PIN. It then stops the process and checks each of these again
 * through the RPC and admin interfaces. The second test logs in as the demo account and counts its
 * stations.
 */
#include "service/tests/support/ServiceClient.h"

#include "service/rpc/ServiceCodes.h"

#include <gtest/gtest.h>

namespace service::testing {
namespace {

using velmara::testing::ServiceProcess;

// Returns only the "stations" array of the reply, so callers can index and size it directly.
Json::Value stationsOf(const ServiceClient& client, const UserSession& user)
{
    return client.userCall(user, "user.getStationList", Json::Value(Json::objectValue)).result()["stations"];
}

TEST(RestartTest, ARestartKeepsAccountsLinksStationsFeedbackBookmarksAndPin)
{
    ServiceProcess service;
    std::string error;
    ASSERT_TRUE(service.start(&error)) << error;
    // Kept to show that the demo password is stored, not made again, at the next start.
    const std::string demoPassword = service.demoPassword();
    const std::string email = ServiceClient::uniqueEmail("restart");
    std::string stationToken, songName;
    {
        // The client lives in this block, so it is gone before the service stops.
        ServiceClient client(service);
        const auto user = client.createUser(email, "keep-me");
        ASSERT_TRUE(user);
        Json::Value device(Json::objectValue);
        device["deviceId"] = "wm-restart";
        ASSERT_TRUE(client.userCall(*user, "user.associateDevice", device).ok());

        Json::Value search(Json::objectValue);
        search["searchText"] = "Paloma Drift";
        search["includeNearMatches"] = false;
        Json::Value create(Json::objectValue);
        // The station is seeded from the first artist that an exact search (no near matches)
        // finds.
        create["musicToken"] =
            client.userCall(*user, "music.search", search).result()["artists"][0]["musicToken"];
        stationToken =
            client.userCall(*user, "station.createStation", create).result()["stationToken"].asString();
        Json::Value rename(Json::objectValue);
        rename["stationToken"] = stationToken;
        rename["stationName"] = "Snow Day";
        ASSERT_TRUE(client.userCall(*user, "station.renameStation", rename).ok());

        Json::Value playlist(Json::objectValue);
        playlist["stationToken"] = stationToken;
        playlist["deviceCode"] = "DUVAVAV_OVIRU9Z";
        const Json::Value track =
            client.userCall(*user, "station.getPlaylist", playlist).result()["items"][0];
        songName = track["songName"].asString();
        Json::Value feedback(Json::objectValue);
        feedback["stationToken"] = stationToken;
        feedback["trackToken"] = track["trackToken"];
        // Negative feedback on this track's song means that, after the restart, the song must not
        // come back in this station's playlists.
        feedback["isPositive"] = false;
        ASSERT_TRUE(client.userCall(*user, "station.addFeedback", feedback).ok());
        // The same request, without isPositive, carries the station and track tokens that the
        // bookmark call needs.
        feedback.removeMember("isPositive");
        ASSERT_TRUE(client.userCall(*user, "bookmark.addSongBookmark", feedback).ok());

        Json::Value pin(Json::objectValue);
        pin["explicitPIN"] = "9876";
        pin["explicitPINRescueEmail"] = email;
        ASSERT_TRUE(client.userCall(*user, "user.setExplicitPIN", pin).ok());
    }

    // A clean stop exits with status 0. The restart that follows uses the same data, since the
    // same ServiceProcess is started again.
    EXPECT_EQ(service.stop(), 0);
    ASSERT_TRUE(service.start(&error)) << error;
    EXPECT_EQ(service.demoPassword(), demoPassword);

    ServiceClient client(service);
    // A partner login comes first; user logins and partner calls depend on it.
    ASSERT_TRUE(client.partnerLogin().ok());
    EXPECT_FALSE(client.login(email, "wrong-one"));
    const auto user = client.login(email, "keep-me");
    ASSERT_TRUE(user);

    Json::Value deviceLogin(Json::objectValue);
    deviceLogin["loginType"] = "deviceId";
    deviceLogin["deviceId"] = "wm-restart";
    // Logging in by device id alone must resolve to the same user, which proves the device link
    // was stored.
    const Reply byDevice = client.partnerCall("auth.userLogin", deviceLogin);
    ASSERT_TRUE(byDevice.ok());
    EXPECT_EQ(byDevice.result()["userId"], user->userId);

    const Json::Value stations = stationsOf(client, *user);
    // The renamed station must come first in the list and keep its token across the restart.
    ASSERT_EQ(stations.size(), 2u);
    EXPECT_EQ(stations[0]["stationName"], "Snow Day");
    EXPECT_EQ(stations[0]["stationToken"], stationToken);

    Json::Value playlist(Json::objectValue);
    playlist["stationToken"] = stationToken;
    playlist["deviceCode"] = "DUVAVAV_OVIRU9Z";
    // Ten playlists of four items each give forty chances for the disliked song to come back.
    for (int i = 0; i < 10; ++i) {
        const Json::Value items = client.userCall(*user, "station.getPlaylist", playlist).result()["items"];
        ASSERT_EQ(items.size(), 4u);
        for (const Json::Value& item : items)
            ASSERT_NE(item["songName"], songName);
    }

    EXPECT_TRUE(
        client.userCall(*user, "user.isExplicitContentFilterPINProtected", Json::Value(Json::objectValue))
            .result()["isExplicitContentFilterPINProtected"]
            .asBool());
    // The admin view counts bookmarks and devices, which the RPC calls above do not report
    // directly.
    const Json::Value account = client.adminGet("/admin/account?username=" + email);
    EXPECT_EQ(account["songBookmarks"], 1);
    EXPECT_EQ(account["devices"], 1);
}

TEST(RestartTest, TheDemoAccountHasSixStationsOneOfThemItsOwnMedleycast)
{
    ServiceProcess service;
    std::string error;
    ASSERT_TRUE(service.start(&error)) << error;
    ServiceClient client(service);
    ASSERT_TRUE(client.partnerLogin().ok());
    const auto demo = client.login(service.demoEmail(), service.demoPassword());
    ASSERT_TRUE(demo) << service.demoEmail();
    const Json::Value stations = stationsOf(client, *demo);
    ASSERT_EQ(stations.size(), 6u);
    int ownMedleycasts = 0;
    for (const Json::Value& station : stations)
        ownMedleycasts += station["isMedleycast"].asBool() && !station["isShared"].asBool();
    EXPECT_EQ(ownMedleycasts, 1);
}

} // namespace
} // namespace service::testing
