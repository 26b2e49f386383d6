/*
 * Keeps one service process shared by the tests, with the error its start gave, and builds a
 * station for a user from a search.
 */
#include "service/tests/support/ServiceFixture.h"

namespace service::testing {

namespace {

std::string g_startError;

} // namespace

velmara::testing::ServiceProcess& sharedService()
{
    // The static is built once, on the first call, with ads turned off and playlists of four
    // tracks.
    static velmara::testing::ServiceProcess service(
        velmara::testing::ServiceProcess::Options{"", "", 2, {"--ad-every", "0", "--playlist-size", "4"}});
    // A start is tried only while the service is not running and no error has been recorded, so a
    // failed start is not retried. A failure without a message gets a generic one.
    if (!service.running() && g_startError.empty() && !service.start(&g_startError) && g_startError.empty())
        g_startError = "the service did not start";
    return service;
}

const std::string& sharedServiceError()
{
    return g_startError;
}

std::string stationFromSearch(const ServiceClient& client, const UserSession& user, const std::string& text)
{
    Json::Value search(Json::objectValue);
    search["searchText"] = text;
    search["includeNearMatches"] = true;
    const Reply hits = client.userCall(user, "music.search", search);
    const Json::Value& artists = hits.result()["artists"];
    const Json::Value& songs = hits.result()["songs"];
    // Artists come before songs, and the first hit's musicToken is used to create the station.
    const Json::Value& hit = artists.empty() ? songs[0] : artists[0];
    Json::Value create(Json::objectValue);
    create["musicToken"] = hit["musicToken"];
    return client.userCall(user, "station.createStation", create).result()["stationToken"].asString();
}

} // namespace service::testing
