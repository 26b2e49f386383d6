/*
 * Checks ReceiveBuffer against worked capacities: allocate starts at kStep, appends grow by whole
 * 10240-byte steps, and finish adds the terminating NUL, taking one extra byte only when the data
 * already fills the buffer. A second test requires reserveFor the total to reach the same capacity
 * as chunked growth, and a third requires rewind to restart writing at offset zero.
 */
#include "protocol/ReceiveBuffer.h"

#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <vector>

namespace {

struct GrowthCase
{
    std::vector<std::size_t> chunks;
    std::size_t capacity;
};

class ReceiveBufferGrowthTest : public testing::TestWithParam<GrowthCase>
{
};

TEST_P(ReceiveBufferGrowthTest, GrowsInTenKilobyteStepsAndEndsInOneNul)
{
    const GrowthCase& growth = GetParam();
    ReceiveBuffer buffer;
    ASSERT_TRUE(buffer.allocate());
    ASSERT_EQ(buffer.capacity(), ReceiveBuffer::kStep);

    std::string expected;
    for (const std::size_t chunk : growth.chunks) {
        std::string bytes(chunk, '\0');
        for (std::size_t i = 0; i < chunk; ++i)
            bytes[i] = static_cast<char>('A' + (expected.size() + i) % 23);
        ASSERT_TRUE(buffer.append(bytes.data(), bytes.size()));
        expected += bytes;
    }
    ASSERT_TRUE(buffer.finish());
    EXPECT_EQ(buffer.capacity(), growth.capacity);
    ASSERT_EQ(buffer.size(), expected.size());
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), expected);
    EXPECT_EQ(buffer.data()[buffer.size()], '\0');
    // Space beyond the NUL was zeroed when it was added.
    for (std::size_t i = buffer.size(); i < buffer.capacity(); ++i)
        ASSERT_EQ(buffer.data()[i], '\0') << i;
}

// Worked limits: 10239 bytes plus the NUL fit the first 10240; exactly 10240 bytes need one more
// byte for the NUL, giving 10241; 10241 bytes move up a whole step to 20480 first.
INSTANTIATE_TEST_SUITE_P(Chunks, ReceiveBufferGrowthTest,
                         testing::Values(GrowthCase{{}, 10240}, GrowthCase{{10239}, 10240},
                                         GrowthCase{{10240}, 10241}, GrowthCase{{10241}, 20480},
                                         GrowthCase{{5000, 5240}, 10241}, GrowthCase{{5000, 5241}, 20480},
                                         GrowthCase{{16384, 16384, 16384}, 51200},
                                         GrowthCase{{1, 1, 10238}, 10241}, GrowthCase{{30720}, 30721},
                                         GrowthCase{{10240, 0, 10240}, 20481}));

TEST_P(ReceiveBufferGrowthTest, ReservingForTheBodyEndsInTheSameBuffer)
{
    const GrowthCase& growth = GetParam();
    const std::size_t total = std::accumulate(growth.chunks.begin(), growth.chunks.end(), std::size_t{0});
    ReceiveBuffer buffer;
    ASSERT_TRUE(buffer.allocate());
    ASSERT_TRUE(buffer.reserveFor(total));
    const std::string body(total, 'r');
    ASSERT_TRUE(buffer.append(body.data(), body.size()));
    ASSERT_TRUE(buffer.finish());
    EXPECT_EQ(buffer.capacity(), growth.capacity);
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), body);
    EXPECT_EQ(buffer.data()[total], '\0');
}

TEST(ReceiveBufferTest, RewindStartsTheNextBodyAtTheBeginning)
{
    ReceiveBuffer buffer;
    ASSERT_TRUE(buffer.allocate());
    ASSERT_TRUE(buffer.append("first attempt", 13));
    buffer.rewind();
    ASSERT_TRUE(buffer.append("ok", 2));
    ASSERT_TRUE(buffer.finish());
    // finish puts the NUL right after "ok", so the leftover bytes of the first attempt stay
    // unseen.
    EXPECT_STREQ(buffer.data(), "ok");
}

} // namespace
