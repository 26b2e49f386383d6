#include "session/ReplyMembers.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <limits>
#include <optional>
#include <string>

namespace {

struct NumberCase
{
    const char* item;
    std::optional<double> expected;
};

// The gain member of a playlist item, as the service's JSON text carries it: only a finite number
// counts; anything else reads as no gain at all.
TEST(ReplyMembers, OnlyAFiniteNumberIsAGain)
{
    const NumberCase cases[] = {
        {R"({"trackGain": -7.25})", -7.25},
        {R"({"trackGain": 3})", 3.0},
        {R"({"trackGain": 0})", 0.0},
        {R"({"trackGain": 18446744073709551615})", 18446744073709551615.0},
        {R"({"trackGain": "-7.25"})", std::nullopt},
        {R"({"trackGain": true})", std::nullopt},
        {R"({"trackGain": null})", std::nullopt},
        {R"({"trackGain": [1]})", std::nullopt},
        {R"({"trackGain": {"db": 1}})", std::nullopt},
        {R"({"songName": "no gain"})", std::nullopt},
        {R"([{"trackGain": 1}])", std::nullopt},
    };
    for (const NumberCase& entry : cases) {
        SCOPED_TRACE(entry.item);
        Json::Value item;
        ASSERT_TRUE(Json::Reader().parse(entry.item, item));
        EXPECT_EQ(reply_members::finiteNumber(item, "trackGain"), entry.expected);
    }
    // A reader that takes NaN and Infinity as numbers hands them on as such.
    for (const double notFinite :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()}) {
        Json::Value item(Json::objectValue);
        item["trackGain"] = notFinite;
        EXPECT_EQ(reply_members::finiteNumber(item, "trackGain"), std::nullopt) << notFinite;
    }
}

} // namespace
