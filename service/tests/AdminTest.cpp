/*
 * Drives the running service through its admin endpoints. The tests inject per-method faults by
 * code, broken reply or delay, switch maintenance mode, expire tokens, read back the recorded
 * requests with their secrets starred, and check that malformed admin bodies are refused. Two
 * further tests start their own service process, one bound to all addresses to check that only
 * loopback peers reach the admin interface, and one with a one-second token lifetime. TearDown
 * clears faults and maintenance mode after each fixture test, so a test that stops midway does not
 * disturb the tests that follow.
 */
#include "service/tests/support/ServiceFixture.h"

#include <httplib.h>
#include <json/writer.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <ctime>
#include <thread>
#include <vector>

namespace service::testing {
namespace {

class AdminTest : public ServiceTest
{
protected:
    void TearDown() override
    {
        client->admin("/admin/clear-faults");
        Json::Value off(Json::objectValue);
        off["on"] = false;
        client->admin("/admin/maintenance", off);
    }

    // key picks the fault kind ("code", "reply" or "delayMs") and count says how many calls it
    // hits. The ASSERT inside this helper returns only from the helper, not from the test.
    void fault(const std::string& method, const char* key, const Json::Value& value, int count = 1)
    {
        Json::Value request(Json::objectValue);
        request["method"] = method;
        request[key] = value;
        request["count"] = count;
        ASSERT_EQ(client->admin("/admin/fault", request)["stat"], "ok");
    }

    Reply stationList(const UserSession& user)
    {
        return client->userCall(user, "user.getStationList", Json::Value(Json::objectValue));
    }
};

TEST_F(AdminTest, ACodeFaultRefusesTheNextCallsOfThatMethodOnly)
{
    const UserSession user = newUser("fault");
    // The fault has a count of 2. The call to another method in between is neither refused nor
    // uses up the count, so the third station-list call succeeds.
    fault("user.getStationList", "code", 1023, 2);
    EXPECT_TRUE(client->userCall(user, "user.getExplicitContentFilter", Json::Value(Json::objectValue)).ok());
    EXPECT_EQ(stationList(user).code(), 1023);
    EXPECT_EQ(stationList(user).code(), 1023);
    EXPECT_TRUE(stationList(user).ok());
}

TEST_F(AdminTest, ReplyFaultsBreakTheAnswerInTheWayAsked)
{
    const UserSession user = newUser("replies");
    fault("user.getStationList", "reply", "malformed");
    const Reply malformed = stationList(user);
    EXPECT_TRUE(malformed.delivered);
    EXPECT_EQ(malformed.status, 200);
    // A "malformed" reply still arrives with HTTP 200, but its body does not parse as JSON.
    EXPECT_TRUE(malformed.json.isNull()) << malformed.body;

    fault("station.getPlaylist", "reply", "empty-playlist");
    Json::Value request(Json::objectValue);
    // The station-list fault was used up by the previous call, so this list is real and supplies a
    // token for the playlist call.
    request["stationToken"] = stationList(user).result()["stations"][0]["stationToken"];
    request["deviceCode"] = "DUVAVAV_OVIRU9Z";
    const Reply empty = client->userCall(user, "station.getPlaylist", request);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.result()["items"].isArray());
    EXPECT_TRUE(empty.result()["items"].empty());

    fault("user.getStationList", "reply", "drop");
    EXPECT_FALSE(stationList(user).delivered);
    fault("auth.partnerLogin", "reply", "drop");
    // A dropped reply is undelivered even over TLS. The fault has a count of 1, so the next
    // partner login goes through.
    EXPECT_FALSE(client->partnerLogin().delivered); // over TLS
    EXPECT_TRUE(client->partnerLogin().ok());

    // A 50 ms delay still delivers a good answer, and with count 1 only the first call is delayed.
    fault("user.getStationList", "delayMs", 50);
    EXPECT_TRUE(stationList(user).ok());
    EXPECT_TRUE(stationList(user).ok());
}

TEST_F(AdminTest, MediaFaultsAnswerWithTheHttpStatus)
{
    // Media faults are keyed by kind ("art", "banner", "audio") rather than by API method, and
    // their code is used as the HTTP status. The second fetch returns 200 because the fault was
    // used up.
    fault("art", "code", 404);
    EXPECT_EQ(client->get("/media/art/1.png").status, 404);
    EXPECT_EQ(client->get("/media/art/1.png").status, 200);
    fault("banner", "reply", "drop");
    EXPECT_FALSE(client->get("/ads/banner/splash?cb=1").delivered);
    fault("audio", "code", 503);
    // The audio fault also applies to a ranged request.
    EXPECT_EQ(client->get("/media/audio/3-hq.ogg", "bytes=0-9").status, 503);
}

TEST_F(AdminTest, MaintenanceRefusesEveryMethodButTheUpgradeCheck)
{
    const UserSession user = newUser("maintenance");
    Json::Value on(Json::objectValue);
    on["on"] = true;
    client->admin("/admin/maintenance", on);
    // Both user and partner calls are refused with ERROR_MAINTENANCE_MODE while the upgrade check
    // is still answered.
    EXPECT_EQ(stationList(user).code(), ERROR_MAINTENANCE_MODE);
    EXPECT_EQ(client->partnerLogin().code(), ERROR_MAINTENANCE_MODE);
    EXPECT_TRUE(client->post("/services/ajax/?method=mobile.checkForUpgrade", "null\n").ok());
    on["on"] = false;
    client->admin("/admin/maintenance", on);
    EXPECT_TRUE(stationList(user).ok());
}

TEST_F(AdminTest, ExpiredTokensSendClientsBackToPartnerLogin)
{
    const std::string email = ServiceClient::uniqueEmail("expire");
    const auto user = client->createUser(email);
    ASSERT_TRUE(user);
    // Expiring tokens invalidates the partner token as well as the user token, so the partner call
    // fails too. A new partner login followed by a user login restores access.
    client->admin("/admin/expire-tokens");
    EXPECT_EQ(stationList(*user).code(), ERROR_INVALID_AUTH_TOKEN);
    Json::Value help(Json::objectValue);
    help["username"] = email;
    EXPECT_EQ(client->partnerCall("user.emailPassword", help).code(), ERROR_INVALID_AUTH_TOKEN);
    ASSERT_TRUE(client->partnerLogin().ok());
    const auto again = client->login(email, "secret1");
    ASSERT_TRUE(again);
    EXPECT_TRUE(stationList(*again).ok());
}

TEST_F(AdminTest, RequestsAreKeptAsDecipheredOldestFirst)
{
    const UserSession user = newUser("requests");
    // The request log is cleared first, so exactly the two searches below are expected.
    client->admin("/admin/reset-requests");
    std::vector<std::string> sent;
    // The second text carries non-ASCII UTF-8 bytes, which checks that the log keeps such text
    // unchanged.
    for (const char* text : {"first", "second \xc3\xa9"}) {
        Json::Value request(Json::objectValue);
        request["searchText"] = text;
        request["includeNearMatches"] = false;
        request["userAuthToken"] = user.userAuthToken;
        request["syncTime"] = 1234;
        client->call("music.search", request, user.userAuthToken, client->partnerId(), user.userId);
        // The token is kept as the client's own log writes it.
        request["userAuthToken"] = "***";
        // The expected entry is compact JSON with a trailing newline, matching what the service
        // stores for each request.
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        sent.push_back(Json::writeString(builder, request) + "\n");
    }
    const Json::Value texts = client->adminGet("/admin/requests?method=music.search");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].asString(), sent[0]);
    EXPECT_EQ(texts[1].asString(), sent[1]);
    // A method that was never called yields an empty list.
    EXPECT_TRUE(client->adminGet("/admin/requests?method=nothing.likeThis").empty());

    client->post("/services/ajax/?method=mobile.checkForUpgrade", "null\n");
    // A body that is not an object, here the upgrade check's "null", is kept exactly as sent.
    EXPECT_EQ(client->adminGet("/admin/requests?method=mobile.checkForUpgrade")[0].asString(), "null\n");
}

TEST_F(AdminTest, SecretsInRequestsAreShownAsStars)
{
    client->admin("/admin/reset-requests");
    ASSERT_TRUE(client->partnerLogin().ok());
    // The time-derived suffix makes the password text unlikely to turn up in the log for any other
    // reason.
    const std::string password = "Sesame-Word-" + std::to_string(std::time(nullptr) % 1000);
    const std::string email = ServiceClient::uniqueEmail("secrets");
    const auto created = client->createUser(email, password);
    ASSERT_TRUE(created.has_value());
    ASSERT_TRUE(client->login(email, password).has_value());
    const std::string pin = "pin-Qx7";
    Json::Value setPin(Json::objectValue);
    setPin["explicitPIN"] = pin;
    setPin["explicitPINRescueEmail"] = email;
    ASSERT_TRUE(client->userCall(*created, "user.setExplicitPIN", setPin).ok());
    Json::Value filterOff(Json::objectValue);
    filterOff["isExplicitContentFilterEnabled"] = false;
    filterOff["explicitPIN"] = pin;
    ASSERT_TRUE(client->userCall(*created, "user.setExplicitContentFilter", filterOff).ok());

    struct Secret
    {
        const char* method;
        const char* member;
        std::string value;
    };
    const std::vector<Secret> secrets = {
        {"auth.partnerLogin", "password", ServiceClient::partnerConfig().password},
        {"user.createUser", "password", password},
        {"user.createUser", "partnerAuthToken", client->partnerToken()},
        {"auth.userLogin", "password", password},
        {"auth.userLogin", "partnerAuthToken", client->partnerToken()},
        {"user.setExplicitPIN", "explicitPIN", pin},
        {"user.setExplicitPIN", "userAuthToken", created->userAuthToken},
        {"user.setExplicitContentFilter", "explicitPIN", pin},
    };
    for (const Secret& secret : secrets) {
        const Json::Value texts = client->adminGet(std::string("/admin/requests?method=") + secret.method);
        ASSERT_FALSE(texts.empty()) << secret.method;
        for (const Json::Value& text : texts) {
            // Each logged request of the method must show the member as "***" and must not contain
            // the secret's value anywhere.
            EXPECT_NE(text.asString().find("\"" + std::string(secret.member) + "\":\"***\""),
                      std::string::npos)
                << secret.method << ": " << text.asString();
            EXPECT_EQ(text.asString().find(secret.value), std::string::npos)
                << secret.method << " shows its " << secret.member << ": " << text.asString();
        }
    }
}

TEST_F(AdminTest, BadAdminRequestsAreRefusedWithoutHarm)
{
    httplib::Client admin(service->host(), service->httpPort());
    // In order: an empty body, a body that is not an object, a method that is not a string, no
    // fault kind, an unknown reply kind, and a zero count. Each must get 400.
    for (const char* body :
         {"", "[]", "{\"method\":5}", "{\"method\":\"x\"}", "{\"method\":\"x\",\"reply\":\"odd\"}",
          "{\"method\":\"x\",\"code\":1,\"count\":0}"}) {
        const auto result = admin.Post("/admin/fault", body, "application/json");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 400) << body;
    }
    EXPECT_EQ(admin.Post("/admin/maintenance", "{\"on\":\"yes\"}", "application/json")->status, 400);
    EXPECT_EQ(admin.Post("/admin/account", "{\"username\":{}}", "application/json")->status, 400);
    // The test expects a lookup of an unknown username to be answered with 400.
    EXPECT_EQ(admin.Get("/admin/account?username=nobody@nowhere.example")->status, 400);
    // After all the refusals, the service still serves a partner login.
    EXPECT_TRUE(client->partnerLogin().ok());
}

// The admin interface answers loopback peers only; reaching it from another address needs an
// interface with one, which a test machine may lack.
TEST(AdminAccessTest, PeersOutsideLoopbackAreRefused)
{
    std::string external;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) == 0) {
        for (ifaddrs* entry = interfaces; entry && external.empty(); entry = entry->ifa_next) {
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
                continue;
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
            if (std::string(text).rfind("127.", 0) != 0)
                external = text;
        }
        freeifaddrs(interfaces);
    }
    if (external.empty())
        GTEST_SKIP() << "no non-loopback IPv4 address on this machine";

    velmara::testing::ServiceProcess service({"", "", 2, {"--bind", "0.0.0.0"}});
    std::string error;
    ASSERT_TRUE(service.start(&error)) << error;
    httplib::Client outside(external, service.httpPort());
    const auto refused = outside.Post("/admin/maintenance", "{\"on\":true}", "application/json");
    ASSERT_TRUE(refused);
    // The request comes from a non-loopback peer, so the admin interface refuses it with 403.
    EXPECT_EQ(refused->status, 403);
    // The same request through loopback is taken, and the rest of the service answers everyone.
    httplib::Client inside("127.0.0.1", service.httpPort());
    EXPECT_EQ(inside.Post("/admin/maintenance", "{\"on\":false}", "application/json")->status, 200);
    const auto upgrade =
        outside.Post("/services/ajax/?method=mobile.checkForUpgrade", "null\n", "text/plain");
    ASSERT_TRUE(upgrade);
    EXPECT_EQ(upgrade->status, 200);
}

TEST(TokenLifetimeTest, TokensStopWorkingAfterTheirLifetime)
{
    // The token lifetime is set to 1, and the 1.5-second sleep below outlasts it, so the fresh
    // user's token must be refused.
    velmara::testing::ServiceProcess service({"", "", 2, {"--token-ttl", "1"}});
    std::string error;
    ASSERT_TRUE(service.start(&error)) << error;
    ServiceClient client(service);
    const auto user = client.createUser(ServiceClient::uniqueEmail("ttl"));
    ASSERT_TRUE(user);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(client.userCall(*user, "user.getStationList", Json::Value(Json::objectValue)).code(),
              ERROR_INVALID_AUTH_TOKEN);
}

} // namespace
} // namespace service::testing
