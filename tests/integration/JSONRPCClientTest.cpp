/*
 * Runs the JSON-RPC client against a loopback HTTP server whose one POST handler records each
 * request body and answers with the reply and status the test last set through answer(). A
 * parameterised suite feeds one reply shape at a time to both execute and callService. It checks
 * whether the call completes, whether it counts as a refusal, the result code, and what the
 * accepted-result callback stored. Other tests cover non-200 statuses, an unreachable port, the
 * hex and padding of an enciphered body (deciphered with the key from Settings), the plain body's
 * form, and which parts of a request reach the debug log.
 */
#include "protocol/JSONRPCClient.h"
#include "base/DebugLog.h"
#include "base/Settings.h"
#include "protocol/BlowfishCipher.h"
#include "tests/integration/LoopbackServer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <unistd.h>

namespace {

// The enciphered body read back with the cipher alone: hex pairs, then Blowfish ECB.
std::string decipherBody(const std::string& hex, const std::string& key)
{
    // Two hex characters make each byte, so a 32-character body yields 16 bytes, that is two
    // 8-byte cipher blocks.
    std::vector<std::uint8_t> bytes(hex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    BlowfishCipher cipher(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
    // Deciphers in place, with the same buffer as input and output; the caller sees the space
    // padding still attached.
    cipher.decipher(bytes.data(), bytes.data(), bytes.size());
    return std::string(bytes.begin(), bytes.end());
}

// m_mutex guards the reply, status and recorded bodies, because the handler runs on a server
// worker thread while the test thread sets answers and reads bodies.
class JSONRPCClientTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A non-empty key lets enciphered calls go out; WithoutARequestKeyNothingIsSent clears it
        // and expects no body to arrive.
        m_settings.requestKey = "test request key";
        // Registered before start() so the route exists once the server runs; every POST gets the
        // current reply, so tests call answer() before calling the client.
        m_server.server().Post("/services/json/",
                               [this](const httplib::Request& request, httplib::Response& response) {
                                   std::lock_guard lock(m_mutex);
                                   m_aBodies.push_back(request.body);
                                   response.status = m_iStatus;
                                   response.set_content(m_strReply, "application/json");
                               });
        m_server.start();
    }

    // Later requests get this reply and status until the next call; the non-200 test shows 200 is
    // the status the client needs.
    void answer(const std::string& reply, int status = 200)
    {
        std::lock_guard lock(m_mutex);
        m_strReply = reply;
        m_iStatus = status;
    }

    // Returns a copy taken under the lock, so the caller can read it while the server thread keeps
    // appending.
    std::vector<std::string> bodies()
    {
        std::lock_guard lock(m_mutex);
        return m_aBodies;
    }

    // The log test passes its own query so that tokens appear in the URL.
    std::string url(const std::string& query = "?method=test.echo") const
    {
        return m_server.url("/services/json/" + query);
    }

    Settings m_settings;
    LoopbackServer m_server;
    std::mutex m_mutex;
    std::string m_strReply;
    int m_iStatus = 200;
    std::vector<std::string> m_aBodies;
};

// One reply shape and what the client is expected to make of it.
struct ReplyCase
{
    const char* name;
    const char* reply;
    // Whether execute returns true; the not-JSON, empty and truncated replies fail to parse and
    // give false.
    bool completes;
    // Whether hasError() reports a refusal, checked only when the call completes. Every parsed
    // reply whose stat is not exactly the string ok counts, including null, arrays, numbers and
    // bare strings.
    bool refused;
    // What callService returns: the reply's numeric code on refusal, 0 when a refusal has no code
    // or the reply is not an object, and the network error for unparsable replies, a result that
    // is not an object, a name the callback cannot read as a string, or a non-numeric code.
    ResultCode result;
    // What the callback stored, or untouched when callService never called it;
    // AcceptedWithoutResult shows the callback still runs and reads an empty name.
    const char* storedName;
};

// Runs once for each ReplyCase listed below.
class ReplyShapeTest : public JSONRPCClientTest, public testing::WithParamInterface<ReplyCase>
{
};

TEST_P(ReplyShapeTest, ExecuteAndTheServicePatternReadTheReply)
{
    const ReplyCase& shape = GetParam();
    answer(shape.reply);
    Json::Value request(Json::objectValue);
    request["stationId"] = "42";

    JSONRPCClient client(m_settings);
    Json::Value reply;
    // ASSERT ends the case on a mismatch, so hasError() is only checked after a call the case
    // expects to complete.
    ASSERT_EQ(client.execute(url(), request, reply, true), shape.completes);
    if (shape.completes) {
        EXPECT_EQ(client.hasError(), shape.refused);
    }

    // Sentinel that stays when the callback never runs.
    std::string stored = "untouched";
    // The callback receives the reply's result member, so the name it stores comes from inside
    // result.
    const ResultCode result =
        JSONRPCClient::callService(m_settings, url(), request, true, [&](const Json::Value& accepted) {
            stored = accepted["name"].asString();
            return VELMARA_SUCCESS;
        });
    EXPECT_EQ(result, shape.result);
    EXPECT_EQ(stored, shape.storedName);
}

// Each case is named by its name field. StatOtherThanOk shows that the match on ok is
// case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyShapeTest,
    testing::Values(
        ReplyCase{"Refusal", R"({"stat":"fail","code":1011})", true, true, ERROR_INVALID_USERNAME,
                  "untouched"},
        ReplyCase{"RefusalWithoutCode", R"({"stat":"fail"})", true, true, 0, "untouched"},
        ReplyCase{"StatOtherThanOk", R"({"stat":"OK","code":1000})", true, true, 1000, "untouched"},
        ReplyCase{"StatNotAString", R"({"stat":{"ok":true},"code":1002})", true, true, 1002, "untouched"},
        ReplyCase{"Accepted", R"({"stat":"ok","result":{"name":"Evening Jazz"}})", true, false,
                  VELMARA_SUCCESS, "Evening Jazz"},
        ReplyCase{"AcceptedWithoutResult", R"({"stat":"ok"})", true, false, VELMARA_SUCCESS, ""},
        ReplyCase{"NullLiteral", "null", true, true, 0, "untouched"},
        ReplyCase{"Array", R"([{"stat":"ok"}])", true, true, 0, "untouched"},
        ReplyCase{"Number", "42", true, true, 0, "untouched"},
        ReplyCase{"String", R"("ok")", true, true, 0, "untouched"},
        ReplyCase{"NotJson", "<html><body>Bad gateway</body></html>", false, false, VELMARA_ERROR_NETWORK,
                  "untouched"},
        ReplyCase{"Empty", "", false, false, VELMARA_ERROR_NETWORK, "untouched"},
        ReplyCase{"Truncated", R"({"stat":"ok","result":{"name":"Ev)", false, false, VELMARA_ERROR_NETWORK,
                  "untouched"},
        ReplyCase{"ResultNotAnObject", R"({"stat":"ok","result":["Evening Jazz"]})", true, false,
                  VELMARA_ERROR_NETWORK, "untouched"},
        ReplyCase{"MemberOfTheWrongType", R"({"stat":"ok","result":{"name":{"first":"Evening"}}})", true,
                  false, VELMARA_ERROR_NETWORK, "untouched"},
        ReplyCase{"CodeNotANumber", R"({"stat":"fail","code":"busy"})", true, true, VELMARA_ERROR_NETWORK,
                  "untouched"}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// The 500 reply's body alone would be a refusal, but the status makes execute return false and
// reset the reply, and keeps callService from calling its callback.
TEST_F(JSONRPCClientTest, AStatusOtherThanTwoHundredIsANetworkFailureWhateverTheBody)
{
    answer(R"({"stat":"fail","code":1011})", 500);
    // Starts non-null so the check below shows execute reset it.
    Json::Value reply = "before";
    JSONRPCClient client(m_settings);
    EXPECT_FALSE(client.execute(url(), Json::Value(Json::objectValue), reply, false));
    EXPECT_TRUE(reply.isNull());

    bool read = false;
    EXPECT_EQ(JSONRPCClient::callService(m_settings, url(), Json::Value(Json::objectValue), false,
                                         [&](const Json::Value&) {
                                             read = true;
                                             return VELMARA_SUCCESS;
                                         }),
              VELMARA_ERROR_NETWORK);
    EXPECT_FALSE(read);
}

TEST_F(JSONRPCClientTest, AnUnreachableServiceIsANetworkFailure)
{
    // Port 1 on the loopback address is expected to have no listener; the short connect timeout
    // bounds the wait.
    m_settings.connectTimeoutSeconds = 2;
    const std::string closed = "http://127.0.0.1:1/services/json/";
    EXPECT_EQ(JSONRPCClient::callService(m_settings, closed, Json::Value(Json::objectValue), true,
                                         [](const Json::Value&) { return VELMARA_SUCCESS; }),
              VELMARA_ERROR_NETWORK);
}

// Checks the enciphered form: lower-case hex, whole 16-character blocks, and the compact request
// followed only by spaces up to a multiple of 8 bytes.
TEST_F(JSONRPCClientTest, AnEncipheredBodyIsLowerCaseHexOfTheSpacePaddedRequest)
{
    answer(R"({"stat":"ok","result":{}})");
    // Lengths that leave every remainder modulo 8 once, so every amount of padding is seen.
    for (std::size_t extra = 0; extra < 8; ++extra) {
        Json::Value request(Json::objectValue);
        request["username"] = "listener@velmara.example";
        request["password"] = "pass" + std::string(extra, 'w');
        request["syncTime"] = 1700000000;
        ASSERT_EQ(JSONRPCClient::callService(m_settings, url(), request, true,
                                             [](const Json::Value&) { return VELMARA_SUCCESS; }),
                  VELMARA_SUCCESS);

        // The last body is this iteration's, since each callService finishes before the next
        // starts.
        const std::string body = bodies().back();
        // The client's own compact writer gives the exact text that was enciphered, whatever key
        // order it uses.
        const std::string text = JSONRPCClient::writeCompact(request);
        SCOPED_TRACE(text);
        // Each 8-byte block is written as two hex digits per byte, 16 characters per block.
        EXPECT_EQ(body.size() % 16, 0u);
        EXPECT_EQ(body.find_first_not_of("0123456789abcdef"), std::string::npos);
        const std::string deciphered = decipherBody(body, m_settings.requestKey);
        // Rounds up to a multiple of 8: text of 61 characters gives (61 + 7) / 8 * 8 = 64, three
        // spaces of padding, while 64 stays 64 with none.
        EXPECT_EQ(deciphered.size(), (text.size() + 7) / 8 * 8);
        EXPECT_EQ(deciphered.substr(0, text.size()), text);
        EXPECT_EQ(deciphered.find_first_not_of(' ', text.size()), std::string::npos);
    }
}

// The expected body has sorted keys, no spaces, and a line feed at the end.
TEST_F(JSONRPCClientTest, APlainBodyIsTheCompactRequestEndingInALineFeed)
{
    answer(R"({"stat":"ok","result":{}})");
    Json::Value request(Json::objectValue);
    request["username"] = "listener@velmara.example";
    request["deviceModel"] = "desktop";
    request["version"] = "1.0.25";
    request["includeUrls"] = true;
    JSONRPCClient client(m_settings);
    Json::Value reply;
    ASSERT_TRUE(client.execute(url(), request, reply, false));
    EXPECT_EQ(
        bodies().back(),
        R"({"deviceModel":"desktop","includeUrls":true,"username":"listener@velmara.example","version":"1.0.25"})"
        "\n");
}

// With no key the call fails as a network failure before any request reaches the server.
TEST_F(JSONRPCClientTest, WithoutARequestKeyNothingIsSent)
{
    m_settings.requestKey.clear();
    answer(R"({"stat":"ok","result":{}})");
    EXPECT_EQ(JSONRPCClient::callService(m_settings, url(), Json::Value(Json::objectValue), true,
                                         [](const Json::Value&) { return VELMARA_SUCCESS; }),
              VELMARA_ERROR_NETWORK);
    EXPECT_TRUE(bodies().empty());
}

// Sends the debug log to a fresh temporary file for each test and removes the file afterwards.
class JSONRPCClientLogTest : public JSONRPCClientTest
{
protected:
    void SetUp() override
    {
        JSONRPCClientTest::SetUp();
        // mkstemp replaces the six X characters in place and creates the file, so the path is
        // unique; the descriptor is closed at once because the log opens the file by name.
        std::string pattern = (std::filesystem::temp_directory_path() / "velmara-log-XXXXXX").string();
        const int fd = mkstemp(pattern.data());
        ASSERT_GE(fd, 0);
        close(fd);
        m_logFile = pattern;
        ASSERT_TRUE(setLogDestination(m_logFile));
    }

    void TearDown() override
    {
        setLogDestination("");
        std::filesystem::remove(m_logFile);
    }

    // Reads the whole log file into one string.
    std::string log() const
    {
        std::ifstream file(m_logFile);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string m_logFile;
};

// Makes one accepted and one failing call that carry a password, a PIN and tokens in the body, the
// URL and the reply. The log must keep its section headers and the non-secret fields but none of
// the secret values.
TEST_F(JSONRPCClientLogTest, NoSecretOrBodyHexReachesTheLog)
{
    answer(R"({"stat":"ok","result":{"userAuthToken":"reply-user-token-7","userId":"3"}})");
    Json::Value request(Json::objectValue);
    request["username"] = "listener@velmara.example";
    request["password"] = "correct horse battery";
    request["explicitPIN"] = "8642";
    request["partnerAuthToken"] = "partner-token-5";
    request["userAuthToken"] = "user-token-6";
    // Tokens in the query string must stay out of the log while the method name appears.
    const std::string tokenUrl = url("?method=user.login&auth_token=url-token-4&partner_id=12");
    ASSERT_EQ(JSONRPCClient::callService(m_settings, tokenUrl, request, true,
                                         [](const Json::Value&) { return VELMARA_SUCCESS; }),
              VELMARA_SUCCESS);
    // The second call fails with status 500, so the failure path's log lines are checked too.
    answer(R"({"stat":"fail"})", 500);
    ASSERT_EQ(JSONRPCClient::callService(m_settings, tokenUrl, request, true,
                                         [](const Json::Value&) { return VELMARA_SUCCESS; }),
              VELMARA_ERROR_NETWORK);

    const std::string text = log();
    for (const char* expected : {"----------------\n", "JSON URL:\n", "Request:\n", "Response:\n",
                                 "\"username\":\"listener@velmara.example\"", "method=user.login",
                                 "HTTPHandler::postURL: status code 500, returning bad status\n",
                                 "JSONRPCClient::writeRequest: HTTP Post failed, aborting\n"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    for (const char* secret : {"correct horse battery", "8642", "partner-token-5", "user-token-6",
                               "url-token-4", "reply-user-token-7"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    // One body per call; the first 32 hex characters of the enciphered body must not appear in the
    // log either.
    const std::vector<std::string> sent = bodies();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(text.find(sent[0].substr(0, 32)), std::string::npos);
}

} // namespace
