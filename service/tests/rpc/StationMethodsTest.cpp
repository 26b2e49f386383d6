/*
 * Drives the station calls as fresh users: listing stations, music search, creating, renaming and
 * deleting stations, playlists and song feedback. Each test makes its own user, whose list starts
 * with a single Medleycast station that cannot be renamed or deleted. Helpers wrap the JSON calls.
 * They return either the whole reply, so a test can check its error code, or just the part of the
 * result it needs. Tests that add stations go from a search hit or a playing track to
 * createStation, then read the list back to see the change.
 */
#include "service/tests/support/ServiceFixture.h"

#include <set>

namespace service::testing {
namespace {

class StationMethodsTest : public ServiceTest
{
protected:
    // Returns the stations array by value, so callers can keep and loop over it after the reply is
    // gone.
    Json::Value stations(const UserSession& user)
    {
        return client->userCall(user, "user.getStationList", Json::Value(Json::objectValue))
            .result()["stations"];
    }

    Reply playlist(const UserSession& user, const std::string& stationToken)
    {
        Json::Value request(Json::objectValue);
        request["stationToken"] = stationToken;
        request["deviceCode"] = "DUVAVAV_OVIRU9Z";
        return client->userCall(user, "station.getPlaylist", request);
    }

    // By value: a loop over a member of a temporary reply would outlive the reply.
    Json::Value items(const UserSession& user, const std::string& stationToken)
    {
        return playlist(user, stationToken).result()["items"];
    }

    // near defaults to true. False asks for exact matches only, and the "juno" case shows that
    // this leaves a prefix with no hit.
    Reply search(const UserSession& user, const std::string& text, bool near = true)
    {
        Json::Value request(Json::objectValue);
        request["searchText"] = text;
        request["includeNearMatches"] = near;
        return client->userCall(user, "music.search", request);
    }

    Reply create(const UserSession& user, const Json::Value& request)
    {
        return client->userCall(user, "station.createStation", request);
    }
};

TEST_F(StationMethodsTest, NewAccountHasItsOwnMedleycastStationWithEveryMember)
{
    const UserSession user = newUser("stations");
    const Json::Value list = stations(user);
    ASSERT_EQ(list.size(), 1u);
    const Json::Value& station = list[0];
    // Member types are checked on their own, so a missing member fails here rather than reading as
    // false in the value checks below.
    for (const char* member : {"stationId", "stationName", "stationToken"})
        EXPECT_TRUE(station[member].isString()) << member;
    for (const char* member : {"allowDelete", "allowRename", "allowAddMusic", "isShared", "isMedleycast"})
        EXPECT_TRUE(station[member].isBool()) << member;
    EXPECT_TRUE(station["isMedleycast"].asBool());
    EXPECT_FALSE(station["isShared"].asBool());
    EXPECT_FALSE(station["allowDelete"].asBool());
    EXPECT_FALSE(station["allowRename"].asBool());
}

TEST_F(StationMethodsTest, SearchScoresExactMatchesAtOneHundredAndNearOnesLower)
{
    const UserSession user = newUser("search");
    struct Case
    {
        const char* text;
        bool near;
        const char* list; // "artists" or "songs"
        const char* name; // expected first hit, or null for no hit
        bool exact;
    };
    // Each case names the list to look in and the expected first hit, or null for none, and says
    // whether that hit must score exactly 100. Case, extra spaces, a trailing "!" and a missing
    // leading "The" still count as exact, as the second and third cases expect. A prefix like
    // "juno" or swapped letters like "Jnuo" only make a near match, scoring below 100.
    const std::vector<Case> cases = {
        {"Juno Vale", true, "artists", "Juno Vale", true},
        {"juno   VALE!", true, "artists", "Juno Vale", true},
        {"Marrow Lanterns", true, "artists", "The Marrow Lanterns", true},
        {"juno", true, "artists", "Juno Vale", false},
        {"Jnuo Vale", true, "artists", "Juno Vale", false},
        {"juno", false, "artists", nullptr, false},
        {"Moth Wings", false, "songs", "Moth Wings", true},
        {"lantern", true, "songs", "Lantern Season", false},
        {"qqqzzzxxx", true, "songs", nullptr, false},
    };
    for (const Case& test : cases) {
        const Reply reply = search(user, test.text, test.near);
        ASSERT_TRUE(reply.ok()) << test.text;
        const Json::Value& hits = reply.result()[test.list];
        // Both lists must be arrays even when the one under test is empty.
        ASSERT_TRUE(reply.result()["artists"].isArray() && reply.result()["songs"].isArray());
        if (!test.name) {
            EXPECT_TRUE(hits.empty()) << test.text;
            continue;
        }
        ASSERT_FALSE(hits.empty()) << test.text;
        const std::string nameMember = std::string(test.list) == "songs" ? "songName" : "artistName";
        EXPECT_EQ(hits[0][nameMember], test.name) << test.text;
        // Compares the result of the score test with the expected flag, so one line covers exact
        // and near cases alike.
        EXPECT_EQ(hits[0]["score"].asInt() == 100, test.exact) << test.text << " scored " << hits[0]["score"];
        EXPECT_FALSE(hits[0]["musicToken"].asString().empty());
        // Later hits may not score above earlier ones, so the list must be in non-increasing score
        // order.
        for (Json::ArrayIndex i = 1; i < hits.size(); ++i)
            EXPECT_LE(hits[i]["score"].asInt(), hits[i - 1]["score"].asInt()) << test.text;
    }
    const Reply song = search(user, "Moth Wings");
    // Song hits also carry their artist's name; this call uses the default near matching.
    EXPECT_EQ(song.result()["songs"][0]["artistName"], "The Marrow Lanterns");
}

TEST_F(StationMethodsTest, CreatingFromASearchHitAddsTheStationOnceOnly)
{
    const UserSession user = newUser("create");
    const Json::Value hit = search(user, "Rue Kestrel").result()["artists"][0];
    Json::Value request(Json::objectValue);
    request["musicToken"] = hit["musicToken"];
    const Reply first = create(user, request);
    ASSERT_TRUE(first.ok()) << first.body;
    EXPECT_EQ(first.result()["stationName"], "Rue Kestrel Radio");
    EXPECT_TRUE(first.result()["allowRename"].asBool());
    EXPECT_FALSE(first.result()["isMedleycast"].asBool());
    // Two stations: the Medleycast one plus the new one.
    ASSERT_EQ(stations(user).size(), 2u);

    // Creating from the same token again returns the station already made, with the same id, and
    // the list does not grow.
    const Reply again = create(user, request);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.result()["stationId"], first.result()["stationId"]);
    EXPECT_EQ(stations(user).size(), 2u);
}

TEST_F(StationMethodsTest, CreatingFromAPlayingTrackUsesItsSongOrItsArtist)
{
    const UserSession user = newUser("fromtrack");
    const std::string medleycast = stations(user)[0]["stationToken"].asString();
    const Json::Value track = playlist(user, medleycast).result()["items"][0];
    ASSERT_TRUE(track["trackToken"].isString());

    Json::Value request(Json::objectValue);
    request["trackToken"] = track["trackToken"];
    // The same track token gives two different stations, named after its artist or its song with "
    // Radio" appended.
    request["musicType"] = "artist";
    const Reply byArtist = create(user, request);
    ASSERT_TRUE(byArtist.ok()) << byArtist.body;
    EXPECT_EQ(byArtist.result()["stationName"], track["artistName"].asString() + " Radio");
    request["musicType"] = "song";
    const Reply bySong = create(user, request);
    ASSERT_TRUE(bySong.ok());
    EXPECT_EQ(bySong.result()["stationName"], track["songName"].asString() + " Radio");
    EXPECT_NE(bySong.result()["stationId"], byArtist.result()["stationId"]);

    // Only artist and song are accepted as musicType. A well-formed but unknown token is an
    // unknown item, and a request with neither token is an invalid member.
    request["musicType"] = "album";
    EXPECT_EQ(create(user, request).code(), kCodeInvalidMember);
    request["musicType"] = "song";
    request["trackToken"] = "T999999x00";
    EXPECT_EQ(create(user, request).code(), kCodeUnknownItem);
    EXPECT_EQ(create(user, Json::Value(Json::objectValue)).code(), kCodeInvalidMember);
    Json::Value unknownMusic(Json::objectValue);
    unknownMusic["musicToken"] = "R0";
    EXPECT_EQ(create(user, unknownMusic).code(), kCodeUnknownItem);
}

TEST_F(StationMethodsTest, RenameAndDeleteChangeTheListButNotTheMedleycastStation)
{
    const UserSession user = newUser("rename");
    const std::string token = stationFromSearch(*client, user, "Ossian Fell");
    // Finds the Medleycast station's token by its flag rather than by its position in the list;
    // the result is empty if no station is flagged.
    const std::string medleycast = [&] {
        for (const Json::Value& station : stations(user))
            if (station["isMedleycast"].asBool())
                return station["stationToken"].asString();
        return std::string();
    }();

    Json::Value rename(Json::objectValue);
    rename["stationToken"] = token;
    rename["stationName"] = "Rainy Sunday \xe2\x98\x82";
    ASSERT_TRUE(client->userCall(user, "station.renameStation", rename).ok());
    bool renamed = false;
    for (const Json::Value& station : stations(user))
        renamed = renamed || station["stationName"] == "Rainy Sunday \xe2\x98\x82";
    EXPECT_TRUE(renamed);

    // An empty name is refused, and the Medleycast station may not be renamed at all.
    rename["stationName"] = "";
    EXPECT_EQ(client->userCall(user, "station.renameStation", rename).code(), kCodeInvalidMember);
    rename["stationToken"] = medleycast;
    rename["stationName"] = "Everything";
    EXPECT_EQ(client->userCall(user, "station.renameStation", rename).code(), kCodeNotAllowed);

    Json::Value remove(Json::objectValue);
    remove["stationToken"] = medleycast;
    EXPECT_EQ(client->userCall(user, "station.deleteStation", remove).code(), kCodeNotAllowed);
    remove["stationToken"] = token;
    const UserSession stranger = newUser("stranger");
    // Another user's station token is reported as unknown, not as forbidden, and the station
    // survives for its owner's delete below.
    EXPECT_EQ(client->userCall(stranger, "station.deleteStation", remove).code(), kCodeUnknownItem);
    ASSERT_TRUE(client->userCall(user, "station.deleteStation", remove).ok());
    EXPECT_EQ(stations(user).size(), 1u);
    // Once deleted, the token is unknown to both a second delete and getPlaylist.
    EXPECT_EQ(client->userCall(user, "station.deleteStation", remove).code(), kCodeUnknownItem);
    EXPECT_EQ(playlist(user, token).code(), kCodeUnknownItem);
}

TEST_F(StationMethodsTest, TheHundredAndFirstStationIsRefused)
{
    const std::string email = ServiceClient::uniqueEmail("limit");
    const auto user = client->createUser(email);
    ASSERT_TRUE(user);
    Json::Value fill(Json::objectValue);
    fill["username"] = email;
    fill["count"] = 99;
    // 99 filled stations plus the Medleycast one make 100, which the admin call reports back.
    EXPECT_EQ(client->admin("/admin/fill-stations", fill)["stations"], 100);

    Json::Value request(Json::objectValue);
    request["musicToken"] = search(*user, "Moth Wings").result()["songs"][0]["musicToken"];
    // At 100 stations a new one is refused. Deleting one brings the count to 99 and lets the same
    // request through.
    EXPECT_EQ(create(*user, request).code(), ERROR_MAX_STATIONS_REACHED);

    Json::Value remove(Json::objectValue);
    remove["stationToken"] = stations(*user)[0]["stationToken"];
    ASSERT_TRUE(client->userCall(*user, "station.deleteStation", remove).ok());
    EXPECT_TRUE(create(*user, request).ok());
}

TEST_F(StationMethodsTest, PlaylistItemsCarryEveryTrackMemberAndPointAtThisService)
{
    const UserSession user = newUser("playlist");
    const std::string token = stationFromSearch(*client, user, "Nightjar Avenue");
    const Reply reply = playlist(user, token);
    ASSERT_TRUE(reply.ok()) << reply.body;
    const Json::Value& items = reply.result()["items"];
    ASSERT_EQ(items.size(), 4u);
    std::set<std::string> songs;
    for (const Json::Value& item : items) {
        EXPECT_FALSE(item.isMember("adToken"));
        for (const char* member : {"trackToken", "songName", "artistName", "albumName", "albumArtUrl"})
            EXPECT_FALSE(item[member].asString().empty()) << member;
        for (const char* quality : {"highQuality", "lowQuality"}) {
            const std::string url = item["audioUrlMap"][quality]["audioUrl"].asString();
            // rfind with position 0 can only match at the start, so this is a prefix test: the URL
            // must begin with this service's base and media path.
            EXPECT_EQ(url.rfind(service->httpBase() + "/media/audio/", 0), 0u) << url;
        }
        EXPECT_EQ(item["albumArtUrl"].asString().rfind(service->httpBase() + "/media/art/", 0), 0u);
        EXPECT_EQ(item["allowFeedback"], true);
        EXPECT_EQ(item["songRating"], 0);
        if (item.isMember("merchantProperties")) {
            EXPECT_TRUE(item["merchantProperties"].isObject());
        }
        songs.insert(item["songName"].asString());
    }
    // The set holds four names only if no song repeats within the playlist.
    EXPECT_EQ(songs.size(), 4u);
}

TEST_F(StationMethodsTest, ASongRatedDownIsNeverPlayedAgainOnThatStationNorOnTheMedleycast)
{
    const UserSession user = newUser("thumbs");
    const std::string token = stationFromSearch(*client, user, "Velvet Orchard");
    const Json::Value rated = playlist(user, token).result()["items"][0];
    Json::Value feedback(Json::objectValue);
    feedback["stationToken"] = token;
    feedback["trackToken"] = rated["trackToken"];
    feedback["isPositive"] = false;
    ASSERT_TRUE(client->userCall(user, "station.addFeedback", feedback).ok());

    std::string medleycast;
    for (const Json::Value& station : stations(user))
        if (station["isMedleycast"].asBool())
            medleycast = station["stationToken"].asString();
    // 15 rounds over both stations fetch 30 playlists of four items each, and none of them may
    // hold the rated song.
    for (int i = 0; i < 15; ++i) {
        for (const std::string& station : {token, medleycast}) {
            const Json::Value list = items(user, station);
            ASSERT_EQ(list.size(), 4u);
            for (const Json::Value& item : list)
                ASSERT_NE(item["songName"], rated["songName"]);
        }
    }
}

TEST_F(StationMethodsTest, ASongRatedUpComesBackWithItsRating)
{
    const UserSession user = newUser("thumbsup");
    const std::string token = stationFromSearch(*client, user, "Static Meridian");
    // A song of the station's own artist, so that it comes round again soon.
    Json::Value rated;
    // Fetches up to 50 playlists until one holds a song by the station's artist. Within that
    // playlist, the last such item is the one kept.
    for (int i = 0; i < 50 && rated.isNull(); ++i)
        for (const Json::Value& item : items(user, token))
            if (item["artistName"] == "Static Meridian")
                rated = item;

    ASSERT_FALSE(rated.isNull());
    Json::Value feedback(Json::objectValue);
    feedback["stationToken"] = token;
    feedback["trackToken"] = rated["trackToken"];
    feedback["isPositive"] = true;
    ASSERT_TRUE(client->userCall(user, "station.addFeedback", feedback).ok());

    bool seen = false;
    // Fetches up to 200 more playlists until the rated song shows up. Every other item seen
    // meanwhile must carry rating 0, and the rated song must carry 1.
    for (int i = 0; i < 200 && !seen; ++i) {
        for (const Json::Value& item : items(user, token)) {
            if (item["songName"] == rated["songName"]) {
                seen = true;
                EXPECT_EQ(item["songRating"], 1);
            } else {
                EXPECT_EQ(item["songRating"], 0);
            }
        }
    }
    EXPECT_TRUE(seen);
}

} // namespace
} // namespace service::testing
