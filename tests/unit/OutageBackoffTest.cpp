/*
 * Walks OutageBackoff through a whole outage. next() yields pauses doubling from one second up to
 * kLongestPause, then returns empty once their sum reaches kGiveUpAfter. active() stays true after
 * giving up until reset() restarts the sequence at one second.
 */
#include "session/OutageBackoff.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using std::chrono::seconds;

TEST(OutageBackoff, PausesGrowToHalfAMinuteAndEndAfterAboutFiveMinutes)
{
    OutageBackoff backoff;
    EXPECT_FALSE(backoff.active());
    std::vector<long> pauses;
    seconds waited{0};
    while (const auto pause = backoff.next()) {
        pauses.push_back(pause->count());
        waited += *pause;
    }
    ASSERT_GE(pauses.size(), 6u);
    EXPECT_EQ(std::vector<long>(pauses.begin(), pauses.begin() + 6), (std::vector<long>{1, 2, 4, 8, 16, 30}));
    for (std::size_t i = 5; i < pauses.size(); ++i)
        EXPECT_EQ(pauses[i], 30) << i;
    EXPECT_GE(waited, OutageBackoff::kGiveUpAfter);
    EXPECT_LT(waited, OutageBackoff::kGiveUpAfter + OutageBackoff::kLongestPause);
    EXPECT_TRUE(backoff.active());

    backoff.reset();
    EXPECT_FALSE(backoff.active());
    EXPECT_EQ(backoff.next(), seconds(1));
}

} // namespace
