/*
 * Checks the Blowfish payload codec against OpenSSL's own Blowfish. Enciphering pads text with
 * spaces to whole 8-byte blocks and writes lowercase hex. Deciphering accepts either case and
 * refuses anything that is not whole hex blocks. The sync-time helpers frame a number behind a
 * four-byte prefix under the clock key. Keys are read from partner.conf in the build resource
 * folder through a simple key = value scan, so the tests use the keys the client ships with.
 */
#include "protocol/PayloadCodec.h"

#include "base/BuildPaths.h"

#include "base/DebugLog.h"
#include "protocol/HexCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/blowfish.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The keys the client ships with, read the way a person would find them.
std::string shippedSetting(std::string_view name)
{
    // Lines starting with # are skipped, and the first line whose trimmed key matches wins; a
    // missing file or key returns an empty string, which SetUp rejects.
    std::ifstream in(buildResourceDir() + "/partner.conf");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with('#'))
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        auto trim = [](std::string text) {
            text.erase(0, text.find_first_not_of(" \t"));
            // \r is trimmed only at the end, so a file with CRLF line ends still matches.
            text.erase(text.find_last_not_of(" \t\r") + 1);
            return text;
        };
        if (trim(line.substr(0, equals)) == name)
            return trim(line.substr(equals + 1));
    }
    return {};
}

class PayloadCodecTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_requestKey = shippedSetting("request_key");
        m_clockKey = shippedSetting("clock_key");
        ASSERT_FALSE(m_requestKey.empty());
        ASSERT_FALSE(m_clockKey.empty());
    }

    std::string m_requestKey;
    std::string m_clockKey;
};

// What an independent Blowfish makes of the hex body: the bytes the service would read.
std::string opensslDecipherHex(const std::string& hex, const std::string& key)
{
    // Two hex digits make one byte, and the loop deciphers eight bytes at a time, so the input
    // must be whole blocks.
    Bytes input(hex.size() / 2);
    convertFromHex(hex, input.data(), input.size());
    BF_KEY schedule;
    // The whole key string is the Blowfish key, and blocks are deciphered in ECB mode with no
    // chaining between them.
    BF_set_key(&schedule, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(key.data()));
    std::string clear(input.size(), '\0');
    for (std::size_t offset = 0; offset < input.size(); offset += 8)
        BF_ecb_encrypt(input.data() + offset, reinterpret_cast<unsigned char*>(clear.data()) + offset,
                       &schedule, BF_DECRYPT);
    return clear;
}

TEST_F(PayloadCodecTest, PadsWithSpacesToWholeBlocksOnly)
{
    struct Case
    {
        std::size_t length;
        std::size_t padding;
    };
    // Padding is (8 - length % 8) % 8: 300 % 8 = 4 gives 4 spaces, while 8 and 16 give none, so
    // whole blocks get no extra padding block.
    const Case cases[] = {{1, 7}, {7, 1}, {8, 0}, {9, 7}, {15, 1}, {16, 0}, {17, 7}, {300, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        std::string text(c.length, 'x');
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char>('a' + i % 26);
        // A trailing newline checks that real text is kept as it is and the padding goes after it.
        text.back() = '\n';

        const std::string hex = encipherPayloadHex(text, m_requestKey);
        EXPECT_EQ(hex.size(), 2 * (c.length + c.padding));
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
        // Both deciphers return the padded text, so padding spaces are not stripped on decode.
        EXPECT_EQ(opensslDecipherHex(hex, m_requestKey), text + std::string(c.padding, ' '));
        EXPECT_EQ(decipherPayloadHex(hex, m_requestKey), text + std::string(c.padding, ' '));
    }
}

TEST_F(PayloadCodecTest, NineBytesBecomeTwoBlocksAndEightStayOne)
{
    // Nine bytes need two blocks, 16 bytes or 32 hex digits, with seven padding spaces.
    const std::string nine = encipherPayloadHex("{\"a\":1}\n\n", m_requestKey);
    EXPECT_EQ(nine.size(), 32u);
    EXPECT_EQ(decipherPayloadHex(nine, m_requestKey), "{\"a\":1}\n\n       ");

    const std::string eight = encipherPayloadHex("{\"a\":1}\n", m_requestKey);
    EXPECT_EQ(eight.size(), 16u);
    // No padding block: the first block of the nine-byte text is the same eight bytes.
    EXPECT_EQ(nine.substr(0, 16), eight);
}

TEST_F(PayloadCodecTest, AcceptsUpperCaseHex)
{
    std::string hex = encipherPayloadHex("method=ping\n", m_requestKey);
    std::transform(hex.begin(), hex.end(), hex.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_EQ(decipherPayloadHex(hex, m_requestKey), "method=ping\n    ");
}

TEST_F(PayloadCodecTest, RefusesWhatIsNotWholeHexBlocksWithoutLogging)
{
    const std::string good = encipherPayloadHex("0123456789abcdef", m_requestKey);
    ASSERT_EQ(good.size(), 32u);
    // Copies the good hex with one character replaced.
    auto withCharacter = [&](std::size_t at, char c) {
        std::string text = good;
        text[at] = c;
        return text;
    };
    // Refused are lengths that are not a multiple of 16 hex digits, non-hex characters, a NUL or
    // high byte, and a 0x prefix.
    const std::string refused[] = {
        "",
        good.substr(0, 31),
        good + "0",
        good.substr(0, 8),
        good.substr(0, 24),
        good.substr(0, 30),
        withCharacter(0, 'g'),
        withCharacter(5, 'G'),
        withCharacter(31, ' '),
        withCharacter(16, '-'),
        withCharacter(3, '\0'),
        withCharacter(9, '\xe1'),
        "0x" + good.substr(2),
    };

    // The log must stay empty, so refusals are silent; the pid in the name keeps parallel runs
    // apart.
    const std::filesystem::path logPath =
        std::filesystem::temp_directory_path() / ("velmara-payload-" + std::to_string(getpid()) + ".log");
    std::filesystem::remove(logPath);
    ASSERT_TRUE(setLogDestination(logPath.string()));
    for (const std::string& hex : refused)
        EXPECT_EQ(decipherPayloadHex(hex, m_requestKey), std::nullopt) << '"' << hex << '"';
    setLogDestination("");
    EXPECT_EQ(std::filesystem::file_size(logPath), 0u);
    std::filesystem::remove(logPath);
}

TEST_F(PayloadCodecTest, SyncTimeRoundTrips)
{
    const std::uint32_t seconds[] = {0,        7,          1234,
                                     99999999, 1700000000, std::numeric_limits<std::uint32_t>::max()};
    // Prefixes that read as digits, spaces or nothing printable must all be skipped.
    const std::uint32_t prefixes[] = {0, 0x31323334, 0x20202020, 0xffffffff};
    for (std::uint32_t value : seconds) {
        for (std::uint32_t prefix : prefixes) {
            SCOPED_TRACE(std::to_string(value) + " after prefix " + std::to_string(prefix));
            // The output is whole 16-digit blocks, and decoding must recover the value whatever
            // the four prefix bytes are.
            const std::string hex = encipherSyncTimeHex(value, m_clockKey, prefix);
            EXPECT_EQ(hex.size() % 16, 0u);
            EXPECT_EQ(decodeSyncTime(hex, m_clockKey), value);
        }
    }
}

TEST_F(PayloadCodecTest, SyncTimeIsFramedAsARequestBodyWithTheClockKey)
{
    const std::string hex = encipherSyncTimeHex(1234, m_clockKey, 0x41424344);
    // The clear text is the four prefix bytes followed by the decimal seconds: 1234 makes eight
    // bytes with no padding, and 1700000000 makes fourteen, padded with two spaces to sixteen.
    EXPECT_EQ(opensslDecipherHex(hex, m_clockKey), "ABCD1234");
    EXPECT_EQ(opensslDecipherHex(encipherSyncTimeHex(1700000000, m_clockKey, 0x41424344), m_clockKey),
              "ABCD1700000000  ");
}

} // namespace

#pragma GCC diagnostic pop
