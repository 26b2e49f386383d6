#include "base/BuildPaths.h"
#include "protocol/JSONRPCClient.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reads "result" as the session does: a text member, which may be of another type.
ResultCode readName(const Json::Value& result)
{
    return result["name"].asString() == "x" ? VELMARA_SUCCESS : VELMARA_ERROR_MISSING_DATA;
}

struct ReplyCase
{
    const char* body;
    bool parses;
    ResultCode code; // of the whole call, when it parses
};

TEST(JSONRPCReplyTest, EveryBodyEndsAsAResultCodeWhateverItHolds)
{
    const ReplyCase cases[] = {
        {R"({"stat":"ok","result":{"name":"x"}})", true, VELMARA_SUCCESS},
        {R"({"stat":"ok","result":{"name":"y"}})", true, VELMARA_ERROR_MISSING_DATA},
        {R"({"stat":"fail","code":1001})", true, 1001},
        // A refusal whose code is not a number, and replies that are no object at all.
        {R"({"stat":"fail","code":"soon"})", true, VELMARA_ERROR_NETWORK},
        {R"([{"stat":"ok"}])", true, 0},
        {R"("ok")", true, 0},
        {R"({"stat":5,"result":{"name":"x"}})", true, 0},
        // Accepted, but "result" or its member of the wrong shape.
        {R"({"stat":"ok","result":[1,2]})", true, VELMARA_ERROR_NETWORK},
        {R"({"stat":"ok","result":{"name":{"a":1}}})", true, VELMARA_ERROR_NETWORK},
        {R"({"stat":"ok"})", true, VELMARA_ERROR_MISSING_DATA},
        // Not JSON: a proxy's page, a cut reply, trailing commas, nothing.
        {"<html><body>Velmara is having a moment {", false, 0},
        {R"({"stat":"ok","result":{"name":"x")", false, 0},
        {R"({"stat":"ok",})", false, 0},
        {"", false, 0},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.body);
        Json::Value reply;
        bool refused = false;
        ASSERT_EQ(JSONRPCClient::parseReply(c.body, reply, refused), c.parses);
        if (c.parses) {
            EXPECT_EQ(JSONRPCClient::readResult(reply, refused, readName), c.code);
        }
    }
}

// Found by the fuzzer: jsoncpp throws on text nested deeper than its limit, which must read as a
// reply that is not JSON rather than end the thread.
TEST(JSONRPCReplyTest, ABodyNestedDeeperThanTheReaderGoesIsNotJson)
{
    const std::string body = TempFolder::read(buildTestFixturesDir() + "/fuzz/reply-nested-too-deep.json");
    ASSERT_GT(body.size(), 1000u);
    Json::Value reply;
    bool refused = false;
    EXPECT_FALSE(JSONRPCClient::parseReply(body, reply, refused));
}

} // namespace
