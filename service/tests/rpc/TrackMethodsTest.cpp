/*
 * Tests the track, feedback and bookmark calls against a station made from a search, and the audio
 * ads placed into playlists. TrackMethodsTest's SetUp creates a user and a station and keeps the
 * first playlist item. trackRequest then pairs that item's token with the station's token for each
 * call. AudioAdTest starts a separate service process per test with a given ad rate. It then
 * fetches four playlists of a new listener and checks which of them lead with an ad.
 */
#include "service/tests/support/ServiceFixture.h"

#include <memory>

namespace service::testing {
namespace {

class TrackMethodsTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        user = newUser("track");
        stationToken = stationFromSearch(*client, user, "Mina Saltmarsh");
        Json::Value request(Json::objectValue);
        request["stationToken"] = stationToken;
        request["deviceCode"] = "DUVAVAV_OVIRU9Z";
        track = client->userCall(user, "station.getPlaylist", request).result()["items"][0];
        // A fatal failure here skips the test body, so the tests can rely on track holding a
        // token.
        ASSERT_TRUE(track["trackToken"].isString());
    }

    Json::Value trackRequest() const
    {
        Json::Value request(Json::objectValue);
        request["stationToken"] = stationToken;
        request["trackToken"] = track["trackToken"];
        return request;
    }

    UserSession user;
    std::string stationToken;
    Json::Value track;
};

TEST_F(TrackMethodsTest, ExplanationNamesOneToFourTraitsAndStaysTheSameForTheSong)
{
    const Reply first = client->userCall(user, "track.explainTrack", trackRequest());
    ASSERT_TRUE(first.ok()) << first.body;
    const Json::Value& explanations = first.result()["explanations"];
    ASSERT_TRUE(explanations.isArray());
    EXPECT_GE(explanations.size(), 1u);
    EXPECT_LE(explanations.size(), 4u);
    for (const Json::Value& entry : explanations)
        EXPECT_FALSE(entry["focusTraitName"].asString().empty());
    // A second call for the same track must return an identical explanation array.
    EXPECT_EQ(client->userCall(user, "track.explainTrack", trackRequest()).result()["explanations"],
              explanations);
}

TEST_F(TrackMethodsTest, BookmarksAreKeptOncePerSongAndArtist)
{
    // Each bookmark is added twice, and the admin view of the account must still count one of
    // each.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(client->userCall(user, "bookmark.addSongBookmark", trackRequest()).ok());
        ASSERT_TRUE(client->userCall(user, "bookmark.addArtistBookmark", trackRequest()).ok());
    }
    const Json::Value account = client->adminGet("/admin/account?username=" + user.username);
    EXPECT_EQ(account["songBookmarks"], 1);
    EXPECT_EQ(account["artistBookmarks"], 1);
}

TEST_F(TrackMethodsTest, TrackMethodsRefuseUnknownTokensAndBadMembers)
{
    struct Case
    {
        const char* method;
        const char* member;
        Json::Value value;
        int code;
    };
    // An integer where a bool or a string is due is refused as an invalid member. A well-formed
    // but unknown token is an unknown item.
    const std::vector<Case> cases = {
        {"station.addFeedback", "trackToken", "T0x00", kCodeUnknownItem},
        {"station.addFeedback", "stationToken", "st-none", kCodeUnknownItem},
        {"station.addFeedback", "isPositive", 1, kCodeInvalidMember},
        {"track.explainTrack", "trackToken", "banana", kCodeUnknownItem},
        {"track.explainTrack", "trackToken", Json::Value(), kCodeInvalidMember},
        {"bookmark.addSongBookmark", "stationToken", 12, kCodeInvalidMember},
        {"bookmark.addArtistBookmark", "trackToken", "T99999x1", kCodeUnknownItem},
    };
    for (const Case& test : cases) {
        // Each request starts valid, with isPositive set for addFeedback, so only the member under
        // test is wrong. The assignment replaces that member, and a null value sets it to null.
        Json::Value request = trackRequest();
        request["isPositive"] = true;
        request[test.member] = test.value;
        EXPECT_EQ(client->userCall(user, test.method, request).code(), test.code)
            << test.method << " " << test.member;
    }
}

// Services of their own, because the ad rate is a start-up setting.
class AudioAdTest : public ::testing::Test
{
protected:
    // Starts a service with these arguments and fetches four playlists of a new listener's
    // Medleycast station.
    Json::Value startAndFetch(const std::vector<std::string>& args)
    {
        service = std::make_unique<velmara::testing::ServiceProcess>(
            velmara::testing::ServiceProcess::Options{"", "", 2, args});
        std::string error;
        // On a failed start, the empty value returned has size zero, so the caller's size
        // assertion fails rather than using a dead service.
        if (!service->start(&error)) {
            ADD_FAILURE() << error;
            return {};
        }
        client = std::make_unique<ServiceClient>(*service);
        // A failed createUser leaves a default session, and the calls made with it then fail the
        // tests' checks.
        user = client->createUser(ServiceClient::uniqueEmail("ads")).value_or(UserSession{});
        Json::Value request(Json::objectValue);
        request["stationToken"] =
            client->userCall(user, "user.getStationList", Json::Value(Json::objectValue))
                .result()["stations"][0]["stationToken"];
        request["deviceCode"] = "DUVAVAV_OVIRU9Z";
        Json::Value lists(Json::arrayValue);
        for (int i = 0; i < 4; ++i)
            lists.append(client->userCall(user, "station.getPlaylist", request).result()["items"]);
        return lists;
    }

    std::unique_ptr<velmara::testing::ServiceProcess> service;
    std::unique_ptr<ServiceClient> client;
    UserSession user;
};

TEST_F(AudioAdTest, EverySecondPlaylistLeadsWithAnAdThatResolvesToPlayableMedia)
{
    const Json::Value lists = startAndFetch({"--ad-every", "2"});
    ASSERT_EQ(lists.size(), 4u);
    for (Json::ArrayIndex i = 0; i < lists.size(); ++i) {
        const Json::Value& items = lists[i];
        ASSERT_EQ(items.size(), 4u);
        // With --ad-every 2, the second and fourth playlists (indices 1 and 3) lead with an ad. No
        // other item carries one.
        const bool carriesAd = i % 2 == 1;
        EXPECT_EQ(items[0].isMember("adToken"), carriesAd) << "playlist " << i;
        for (Json::ArrayIndex j = 1; j < items.size(); ++j)
            EXPECT_FALSE(items[j].isMember("adToken"));
    }
    const Json::Value& ad = lists[1][0];
    // An ad item holds nothing but its token; its details come from ad.getAdMetadata.
    EXPECT_EQ(ad.getMemberNames(), std::vector<std::string>{"adToken"});

    Json::Value request(Json::objectValue);
    request["adToken"] = ad["adToken"];
    const Reply metadata = client->userCall(user, "ad.getAdMetadata", request);
    ASSERT_TRUE(metadata.ok()) << metadata.body;
    EXPECT_FALSE(metadata.result()["title"].asString().empty());
    EXPECT_FALSE(metadata.result()["companyName"].asString().empty());
    const std::string base = service->httpBase();
    const std::string image = metadata.result()["imageUrl"].asString();
    ASSERT_EQ(image.rfind(base, 0), 0u);
    // The base is cut off each URL to get the path to fetch. A PNG file has "PNG" at bytes 1 to 3,
    // and an Ogg file starts with "OggS".
    EXPECT_EQ(client->get(image.substr(base.size())).body.substr(1, 3), "PNG");
    for (const char* quality : {"highQuality", "lowQuality"}) {
        const std::string audio = metadata.result()["audioUrlMap"][quality]["audioUrl"].asString();
        ASSERT_EQ(audio.rfind(base, 0), 0u) << audio;
        EXPECT_EQ(client->get(audio.substr(base.size())).body.substr(0, 4), "OggS") << quality;
    }

    request["adToken"] = "A99x00";
    EXPECT_EQ(client->userCall(user, "ad.getAdMetadata", request).code(), kCodeUnknownItem);
}

TEST_F(AudioAdTest, NoAdsWhenSwitchedOff)
{
    // An ad rate of 0 switches ads off, so no item of the four playlists may carry an ad token.
    const Json::Value lists = startAndFetch({"--ad-every", "0"});
    ASSERT_EQ(lists.size(), 4u);
    for (const Json::Value& items : lists)
        for (const Json::Value& item : items)
            EXPECT_FALSE(item.isMember("adToken"));
}

} // namespace
} // namespace service::testing
