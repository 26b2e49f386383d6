/*
 * Checks that the service answers every kind of broken request with a JSON failure rather than an
 * HTTP error or a crash. The first test posts each body of a table to a signed-in user's
 * station-list query. After each body it makes a normal call to show the service still serves. The
 * other tests send an unknown method, a request with no method, a bodyless GET, an unknown path
 * and raw HTTP nonsense. Afterwards a partner login must still succeed.
 */
#include "service/tests/support/ServiceFixture.h"

#include "protocol/PayloadCodec.h"

#include <httplib.h>

namespace service::testing {
namespace {

class GarbageBodyTest : public ServiceTest
{
};

std::string enciphered(const std::string& text)
{
    // Uses the partner's own request key, so these bodies can fail only on their content and not
    // on the cipher.
    return encipherPayloadHex(text, ServiceClient::partnerConfig().requestKey);
}

TEST_F(GarbageBodyTest, EveryMalformedBodyIsRefusedAndTheServiceKeepsAnswering)
{
    const UserSession user = newUser("garbage");
    const std::string query = "/services/json/?method=user.getStationList&auth_token=" + user.userAuthToken +
                              "&partner_id=" + client->partnerId() + "&user_id=" + user.userId;
    const std::string token = "\"userAuthToken\":\"" + user.userAuthToken + "\"";
    struct Case
    {
        const char* name;
        std::string body;
        int code;
    };
    // Bodies that are not one well-formed enciphered JSON object get the malformed-body code. The
    // last object cases differ only in their members, missing or of the wrong type, and get the
    // invalid-member code. For example, 31 'a' plus 'g' has an even length of 32 but one non-hex
    // digit. 24 hex digits make 12 bytes, and 3 << 20 is 3145728 characters. 99999999999 is above
    // 4294967295, the largest 32-bit unsigned value.
    const std::vector<Case> cases = {
        {"empty", "", kCodeMalformedBody},
        {"not hex", "hello there, service", kCodeMalformedBody},
        {"odd length", std::string(33, 'a'), kCodeMalformedBody},
        {"hex of a partial block", std::string(24, 'a'), kCodeMalformedBody},
        {"hex with a stray letter", std::string(31, 'a') + "g", kCodeMalformedBody},
        {"plain JSON", "{" + token + ",\"syncTime\":1}\n", kCodeMalformedBody},
        {"another key", encipherPayloadHex("{" + token + ",\"syncTime\":1}\n", "not the key"),
         kCodeMalformedBody},
        {"enciphered text", enciphered("this is not JSON at all"), kCodeMalformedBody},
        {"enciphered array", enciphered("[1,2,3]\n"), kCodeMalformedBody},
        {"enciphered null", enciphered("null\n"), kCodeMalformedBody},
        {"two objects", enciphered("{" + token + ",\"syncTime\":1}{}\n"), kCodeMalformedBody},
        {"deep nesting", enciphered(std::string(5000, '[') + std::string(5000, ']')), kCodeMalformedBody},
        {"zero bytes", enciphered(std::string(16, '\0')), kCodeMalformedBody},
        {"no token", enciphered("{\"syncTime\":1}\n"), kCodeInvalidMember},
        {"token a number", enciphered("{\"syncTime\":1,\"userAuthToken\":7}\n"), kCodeInvalidMember},
        {"no sync time", enciphered("{" + token + "}\n"), kCodeInvalidMember},
        {"sync time a string", enciphered("{\"syncTime\":\"1\"," + token + "}\n"), kCodeInvalidMember},
        {"sync time too large", enciphered("{\"syncTime\":99999999999," + token + "}\n"), kCodeInvalidMember},
        {"too large", std::string(3 << 20, 'a'), kCodeMalformedBody},
    };
    for (const Case& test : cases) {
        const Reply reply = client->post(query, test.body);
        EXPECT_EQ(reply.status, 200) << test.name;
        EXPECT_EQ(reply.json["stat"], "fail") << test.name << ": " << reply.body;
        EXPECT_EQ(reply.code(), test.code) << test.name;
        // A normal call after each case shows the refused body left both the service and this
        // user's session working.
        EXPECT_TRUE(client->userCall(user, "user.getStationList", Json::Value(Json::objectValue)).ok())
            << test.name;
    }
    EXPECT_TRUE(service->running());
}

TEST_F(GarbageBodyTest, UnknownMethodsVerbsAndPathsAreRefusedAsJson)
{
    EXPECT_EQ(client->post("/services/json/?method=station.danceParty", enciphered("{}\n")).code(),
              kCodeUnknownMethod);
    EXPECT_EQ(client->post("/services/json/", enciphered("{}\n")).code(), kCodeUnknownMethod);
    // A GET carries no body, so it fails as a malformed body even though the method is known.
    EXPECT_EQ(client->get("/services/json/?method=user.getStationList").code(), kCodeMalformedBody);
    const Reply nowhere = client->post("/services/nowhere/", "{}");
    EXPECT_EQ(nowhere.status, 200);
    EXPECT_EQ(nowhere.json["stat"], "fail");
    EXPECT_TRUE(client->partnerLogin().ok());
}

TEST_F(GarbageBodyTest, ARawSocketSendingNonsenseDoesNotStopTheService)
{
    httplib::Client raw(service->host(), service->httpPort());
    raw.set_read_timeout(1);
    // The length is far beyond what a 64-bit integer can hold, and the body is one byte. The
    // one-second read timeout keeps the client from waiting on the reply.
    httplib::Headers headers = {{"Content-Length", "999999999999999999999"}};
    raw.Post("/services/json/?method=auth.partnerLogin", headers, "x", "text/plain");
    raw.Post("/services/json/?method=%ZZ%00", "\xff\xfe\x00\x01", "application/octet-stream");
    // The replies to the raw posts are ignored; the test only counts that a partner can still log
    // in afterwards.
    EXPECT_TRUE(client->partnerLogin().ok());
    EXPECT_TRUE(service->running());
}

} // namespace
} // namespace service::testing
