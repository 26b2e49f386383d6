/*
 * Tests the hex helpers and decodeSyncTime. Encoding writes lower case, high nibble first.
 * Decoding accepts either case, refuses odd or oversized input with one log line and no writes,
 * and counts a bad digit as zero. decodeSyncTime turns hex into bytes, deciphers them with
 * Blowfish under the given key and reads a decimal number from the fifth byte on. The fixture
 * sends the log to a per-test file so that the diagnostics can be counted line by line.
 */
#include "protocol/HexCodec.h"

#include "base/DebugLog.h"
#include "protocol/BlowfishCipher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Used both to encipher test inputs and to decode them, so a decode with any other key must not
// give back the same value.
constexpr std::string_view kClockKey = "unit-test clock";

// Sends the log to a file of its own so that a test can read back which diagnostics were written.
class HexCodecTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and test name keep parallel test processes and successive tests from
        // sharing one log file.
        m_logPath = std::filesystem::temp_directory_path() /
                    ("velmara-hex-" + std::to_string(getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
        // A file left over from an earlier run would add lines that this test never wrote.
        std::filesystem::remove(m_logPath);
        ASSERT_TRUE(setLogDestination(m_logPath.string()));
    }

    void TearDown() override
    {
        setLogDestination("");
        std::filesystem::remove(m_logPath);
    }

    // A missing file leaves the stream unopened and yields an empty vector, which the "nothing
    // logged" checks rely on.
    std::vector<std::string> logLines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_logPath);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::filesystem::path m_logPath;
};

// Produces decodeSyncTime's input: the clear bytes are enciphered in place with kClockKey, then
// hex-encoded. Every clear text passed here is 8 or 16 bytes, which is whole Blowfish blocks.
std::string enciphered(std::string_view clear)
{
    const auto* key = reinterpret_cast<const std::uint8_t*>(kClockKey.data());
    Bytes buffer(clear.begin(), clear.end());
    BlowfishCipher(key, kClockKey.size()).encipher(buffer.data(), buffer.size());
    return convertToHex(buffer.data(), buffer.size());
}

TEST_F(HexCodecTest, EncodesLowerCaseHighNibbleFirst)
{
    // 0x0a encodes as "0a", which shows that the leading zero is kept and the letters are lower
    // case.
    const Bytes bytes = {0x00, 0x0a, 0xff};
    EXPECT_EQ(convertToHex(bytes.data(), bytes.size()), "000aff");
    EXPECT_EQ(convertToHex(bytes.data(), 0), "");
    const Bytes mixed = {0x12, 0xab, 0x90, 0x7f};
    EXPECT_EQ(convertToHex(mixed.data(), mixed.size()), "12ab907f");
}

TEST_F(HexCodecTest, EveryByteSurvivesTheRoundTrip)
{
    Bytes all(256);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<std::uint8_t>(i);
    const std::string hex = convertToHex(all.data(), all.size());
    // Two digits per byte: 256 × 2 = 512.
    ASSERT_EQ(hex.size(), 512u);

    // Prefilled with 0x11 so that any byte left unwritten would show up in the comparison.
    Bytes decoded(256, 0x11);
    convertFromHex(hex, decoded.data(), decoded.size());
    EXPECT_EQ(decoded, all);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(HexCodecTest, DecodesEitherCase)
{
    for (std::string_view text : {"000AFF", "000aff", "000aFf"}) {
        SCOPED_TRACE(text);
        Bytes output(3, 0x11);
        convertFromHex(text, output.data(), output.size());
        EXPECT_EQ(output, (Bytes{0x00, 0x0a, 0xff}));
    }
}

TEST_F(HexCodecTest, RefusedTextWritesNothing)
{
    struct Case
    {
        std::string_view text;
        std::size_t capacity;
        const char* diagnostic;
    };
    const Case cases[] = {
        {"abc", 8, "VelmaraPhone::convertFromHex: invalid hex string, not an even number of digits"},
        {"a", 8, "VelmaraPhone::convertFromHex: invalid hex string, not an even number of digits"},
        {"000aff", 2, "VelmaraPhone::convertFromHex: output buffer is too small"},
        {"00", 0, "VelmaraPhone::convertFromHex: output buffer is too small"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The log file is emptied per case so that each case's single diagnostic is counted on its
        // own.
        setLogDestination("");
        std::filesystem::remove(m_logPath);
        setLogDestination(m_logPath.string());

        Bytes output(8, 0x5a);
        // "000aff" needs 3 bytes against a capacity of 2 and is refused whole. The buffer stays
        // 0x5a even where the capacity would have allowed writes.
        convertFromHex(c.text, output.data(), c.capacity);
        EXPECT_EQ(output, Bytes(8, 0x5a));
        EXPECT_EQ(logLines(), std::vector<std::string>{c.diagnostic});
    }
}

TEST_F(HexCodecTest, ExactCapacityIsEnoughAndNothingPastItIsTouched)
{
    Bytes output(4, 0x5a);
    // Two bytes into a capacity of 2 is accepted, and bytes 2 and 3 keep their 0x5a.
    convertFromHex("0102", output.data(), 2);
    EXPECT_EQ(output, (Bytes{0x01, 0x02, 0x5a, 0x5a}));
    EXPECT_TRUE(logLines().empty());
}

TEST_F(HexCodecTest, ABadDigitCountsAsZeroAfterOneDiagnostic)
{
    Bytes output(2, 0x5a);
    // 'G' counts as zero, so "0G" gives 0x00 with one diagnostic; the second output byte is left
    // alone.
    convertFromHex("0G", output.data(), output.size());
    EXPECT_EQ(output, (Bytes{0x00, 0x5a}));
    EXPECT_EQ(logLines(), std::vector<std::string>{"VelmaraPhone::hexValue: invalid hex digit"});
}

TEST_F(HexCodecTest, DigitValues)
{
    const std::pair<char, int> digits[] = {{'0', 0},  {'5', 5},  {'9', 9},  {'a', 10}, {'c', 12},
                                           {'f', 15}, {'A', 10}, {'D', 13}, {'F', 15}};
    for (auto [c, value] : digits)
        EXPECT_EQ(hexValue(c), value) << c;
    EXPECT_TRUE(logLines().empty());

    // Neighbours of the digit ranges, and bytes that are digits once their top bit is dropped.
    const char notDigits[] = {'/',  ':',    '@',    'G',    '`',    'g',   ' ',
                              '\0', '\x7f', '\xb0', '\xc1', '\xe6', '\xff'};
    for (char c : notDigits)
        EXPECT_EQ(hexValue(c), 0) << static_cast<int>(c);
    EXPECT_EQ(logLines().size(), std::size(notDigits));
}

TEST_F(HexCodecTest, SyncTimeIsTheDecimalAfterFourBytes)
{
    struct Case
    {
        std::string_view clear;
        std::uint32_t expected;
    };
    // Digits are read from the fifth deciphered byte up to the first non-digit or the end, and the
    // result saturates. 4294967295 fits exactly; 99999999999 overflows and gives the uint32_t
    // maximum.
    const Case cases[] = {
        {"\x01\x02\x03\x04"
         "1234        ",
         1234},
        {"ABCD1234", 1234},             // digits run to the end of the text
        {"9999x123        ", 0},        // byte 4 is not a digit; the prefix's digits do not count
        {"WXYZ17000000x5  ", 17000000}, // stops at the first non-digit
        {"WXYZ4294967295  ", 4294967295u},
        {"WXYZ99999999999 ", std::numeric_limits<std::uint32_t>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.clear));
        EXPECT_EQ(decodeSyncTime(enciphered(c.clear), kClockKey), c.expected);
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(HexCodecTest, SyncTimeNeedsTheRightKey)
{
    const std::string hex = enciphered("WXYZ1234        ");
    // The wrong key deciphers to different bytes, so the result only has to differ from 1234.
    EXPECT_NE(decodeSyncTime(hex, "another key"), 1234u);
}

TEST_F(HexCodecTest, EmptySyncTimeDecodesToZeroWithoutTheCipher)
{
    // Empty hex returns 0 even with an empty key.
    EXPECT_EQ(decodeSyncTime("", kClockKey), 0u);
    EXPECT_EQ(decodeSyncTime("", ""), 0u);
}

TEST_F(HexCodecTest, SyncTimeOfPartialBlocksRaisesTwo)
{
    // These inputs are 1, 7, 9 and 17 bytes, none a multiple of 8, and each throws the int 2. If
    // nothing is thrown, code stays 0 and the check fails.
    for (std::string_view hex :
         {"00", "00112233445566", "001122334455667788", "0011223344556677889900aabbccddeeff"}) {
        SCOPED_TRACE(hex);
        int code = 0;
        try {
            decodeSyncTime(hex, kClockKey);
        } catch (int thrown) {
            code = thrown;
        }
        EXPECT_EQ(code, 2);
    }
}

TEST_F(HexCodecTest, OddSyncTimeIsDecipheredFromZeroes)
{
    // 17 digits leave the eight input bytes unwritten; they are deciphered all the same.
    const std::string hex = enciphered("WXYZ1234") + "0";
    const std::uint32_t value = decodeSyncTime(hex, kClockKey);
    EXPECT_EQ(value, decodeSyncTime("0000000000000000", kClockKey));
    EXPECT_EQ(logLines(),
              std::vector<std::string>{
                  "VelmaraPhone::convertFromHex: invalid hex string, not an even number of digits"});
}

} // namespace
