/*
 * Checks the client's compact JSON writer two ways: against a hand-written expected line, and
 * against jsoncpp's own FastWriter for escapes, UTF-8, empty containers and 64-bit extremes. It
 * also checks that payload encryption uses encipherPayloadHex with the settings' request key, and
 * returns nothing once that key is empty.
 */
#include "base/Settings.h"
#include "protocol/JSONRPCClient.h"
#include "protocol/PayloadCodec.h"

#include <gtest/gtest.h>
#include <json/json.h>

namespace {

// jsoncpp's own compact writer, the reference our output must equal.
std::string fastWriterText(const Json::Value& value)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::FastWriter writer;
    return writer.write(value);
#pragma GCC diagnostic pop
}

TEST(JSONRPCClientWriterTest, CompactFormHasMembersInKeyOrderAndOneLineFeed)
{
    Json::Value request(Json::objectValue);
    request["zeta"] = 1;
    request["Alpha"] = "upper case sorts first";
    request["alpha"] = Json::Value(Json::arrayValue);
    request["alpha"].append(true);
    request["alpha"].append(Json::Value());
    request["mid"]["b"] = 2.5;
    // 1700000000123 needs more than 32 bits, so it must be printed digit for digit as an integer.
    request["mid"]["a"] = Json::Int64(1700000000123);
    EXPECT_EQ(
        JSONRPCClient::writeCompact(request),
        R"({"Alpha":"upper case sorts first","alpha":[true,null],"mid":{"a":1700000000123,"b":2.5},"zeta":1})"
        "\n");
}

TEST(JSONRPCClientWriterTest, CompactFormEqualsJsoncppsFastWriter)
{
    Json::Value request(Json::objectValue);
    request["stationName"] = "Caf\xc3\xa9 del Mar \xe2\x82\xac \xf0\x9f\x8e\xb5";
    request["quote"] = "say \"hi\" / \\ \t\n\x01";
    request["empty"] = Json::Value(Json::objectValue);
    request["none"] = Json::Value(Json::arrayValue);
    request["ratio"] = 0.1;
    // The largest 64-bit unsigned value. Like the escapes and multi-byte UTF-8 above, it must come
    // out exactly as FastWriter writes it.
    request["large"] = Json::UInt64(18446744073709551615ull);
    request["negative"] = -7;
    request["nested"]["list"].append("x");
    request["nested"]["list"].append(Json::Value(Json::objectValue));
    EXPECT_EQ(JSONRPCClient::writeCompact(request), fastWriterText(request));
    EXPECT_EQ(JSONRPCClient::writeCompact(Json::Value()), fastWriterText(Json::Value()));
}

TEST(JSONRPCClientWriterTest, EncryptPayloadUsesTheRequestKeyAndRefusesWithoutOne)
{
    Settings settings;
    settings.requestKey = "unit test key";
    const std::string text = "{\"a\":1}\n";
    const auto body = JSONRPCClient(settings).encryptPayload(text);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, encipherPayloadHex(text, settings.requestKey));
    // The text is 8 bytes, so 16 hex characters means the enciphered body is 8 bytes as well.
    EXPECT_EQ(body->size(), 16u);

    settings.requestKey.clear();
    EXPECT_FALSE(JSONRPCClient(settings).encryptPayload(text).has_value());
}

} // namespace
