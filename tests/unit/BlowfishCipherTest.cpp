#include "protocol/BlowfishCipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/blowfish.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads two hex digits per byte, so "0123" gives {0x01, 0x23}; the loop needs i + 1 < size, so an
// odd trailing digit is dropped and an empty string gives an empty vector.
Bytes fromHex(std::string_view hex)
{
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// OpenSSL's Blowfish, one block per call, as the second implementation we agree with.
Bytes opensslEcb(const Bytes& key, const Bytes& input, int direction)
{
    // The key schedule is built from every byte handed in, so callers choose the key length;
    // KeyBytesBeyondThe56thAreIgnored passes only the first 56.
    BF_KEY schedule;
    BF_set_key(&schedule, static_cast<int>(key.size()), key.data());
    Bytes output(input.size());
    // Expects input to be whole 8-byte blocks; direction is BF_ENCRYPT or BF_DECRYPT and is
    // applied to each block on its own.
    for (std::size_t offset = 0; offset < input.size(); offset += 8)
        BF_ecb_encrypt(input.data() + offset, output.data() + offset, &schedule, direction);
    return output;
}

// Takes the data by value because encipher overwrites its buffer in place; the caller's bytes stay
// as they were.
Bytes encipherCopy(const BlowfishCipher& cipher, Bytes data)
{
    cipher.encipher(data.data(), data.size());
    return data;
}

// decipher reads one buffer and writes another, so output is sized to the input before the call.
Bytes decipherCopy(const BlowfishCipher& cipher, const Bytes& data)
{
    Bytes output(data.size());
    cipher.decipher(data.data(), output.data(), data.size());
    return output;
}

// One published case: key, plaintext and ciphertext as hex, plaintext and ciphertext each one
// 8-byte block.
struct Vector
{
    const char* key;
    const char* plain;
    const char* cipher;
};

// Eric Young's published Blowfish ECB test set.
constexpr Vector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

// The same set's variable-length keys: the first 1 to 24 bytes of one key, one plaintext. The short
// ones catch a key schedule that does not wrap round the key bytes correctly.
constexpr const char* kLongKey = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
// kSetKeyCiphers[n - 1] is the ciphertext of this plaintext under the first n bytes of kLongKey;
// its 24 entries match the 24 bytes in kLongKey's 48 hex digits.
constexpr const char* kSetKeyPlain = "FEDCBA9876543210";
constexpr const char* kSetKeyCiphers[] = {
    "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05", "B39E44481BDB1E6E",
    "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82", "15750E7A4F4EC577", "122BA70B3AB64AE0",
    "3A833C9AFFC537F6", "9409DA87A90F6BF2", "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F",
    "93142887EE3BE15C", "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
    "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
};

// Each vector is checked both ways with one cipher object, so deciphering uses the same key
// schedule that enciphered.
TEST(BlowfishCipherTest, ReproducesThePublishedEcbVectors)
{
    for (const Vector& vector : kEcbVectors) {
        SCOPED_TRACE(vector.key + std::string(" / ") + vector.plain);
        const Bytes key = fromHex(vector.key);
        const BlowfishCipher cipher(key.data(), key.size());
        EXPECT_EQ(encipherCopy(cipher, fromHex(vector.plain)), fromHex(vector.cipher));
        EXPECT_EQ(decipherCopy(cipher, fromHex(vector.cipher)), fromHex(vector.plain));
    }
}

TEST(BlowfishCipherTest, ReproducesThePublishedVectorsForKeysOfOneTo24Bytes)
{
    const Bytes longKey = fromHex(kLongKey);
    // The pointer stays at the start of the long key and only the length changes, so each cipher
    // sees a prefix of it.
    for (std::size_t length = 1; length <= std::size(kSetKeyCiphers); ++length) {
        SCOPED_TRACE("key length " + std::to_string(length));
        const BlowfishCipher cipher(longKey.data(), length);
        EXPECT_EQ(encipherCopy(cipher, fromHex(kSetKeyPlain)), fromHex(kSetKeyCiphers[length - 1]));
    }
}

// encipherBlock and decipherBlock work on two 32-bit halves; the expected halves are the vector
// bytes read most significant first, e.g. ciphertext 61F9C3802281B096 splits into left 0x61F9C380
// and right 0x2281B096, the same case as in kEcbVectors.
TEST(BlowfishCipherTest, BlockHalvesAreBigEndian)
{
    const Bytes key = fromHex("0123456789ABCDEF");
    const BlowfishCipher cipher(key.data(), key.size());

    const CipherBlock out = cipher.encipherBlock({0x11111111, 0x11111111});
    EXPECT_EQ(out.left, 0x61F9C380u);
    EXPECT_EQ(out.right, 0x2281B096u);

    const Bytes otherKey = fromHex("FEDCBA9876543210");
    const BlowfishCipher other(otherKey.data(), otherKey.size());
    const CipherBlock plain = other.decipherBlock({0x0ACEAB0F, 0xC6A0A28D});
    EXPECT_EQ(plain.left, 0x01234567u);
    EXPECT_EQ(plain.right, 0x89ABCDEFu);
}

TEST(BlowfishCipherTest, AgreesWithOpenSslOnRandomKeysAndLengths)
{
    // A fixed seed gives the same keys and data on every run, so the trial number in a failure
    // message reproduces it.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    // uniform_int_distribution bounds are inclusive: keys run from 1 byte up to kMaxKeyLength,
    // data from 8 to 320 bytes.
    std::uniform_int_distribution<std::size_t> keyLength(1, BlowfishCipher::kMaxKeyLength);
    std::uniform_int_distribution<std::size_t> blocks(1, 40);

    for (int trial = 0; trial < 3000; ++trial) {
        Bytes key(keyLength(random));
        std::generate(key.begin(), key.end(), [&] { return static_cast<std::uint8_t>(byte(random)); });
        Bytes data(8 * blocks(random));
        std::generate(data.begin(), data.end(), [&] { return static_cast<std::uint8_t>(byte(random)); });

        const BlowfishCipher cipher(key.data(), key.size());
        const Bytes enciphered = encipherCopy(cipher, data);
        ASSERT_EQ(enciphered, opensslEcb(key, data, BF_ENCRYPT)) << "trial " << trial;
        // Deciphering random data that was never enciphered checks decipher against OpenSSL on its
        // own, not only as the inverse of encipher.
        ASSERT_EQ(decipherCopy(cipher, data), opensslEcb(key, data, BF_DECRYPT)) << "trial " << trial;
        ASSERT_EQ(decipherCopy(cipher, enciphered), data) << "trial " << trial;
    }
}

TEST(BlowfishCipherTest, KeyBytesBeyondThe56thAreIgnored)
{
    // Sixty bytes where no two are alike (0x30 + 7 * i wraps modulo 256, and 7 is odd), so any
    // effect of bytes 57 to 60 would change the output.
    Bytes key(60);
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(0x30 + 7 * i);
    const Bytes data = fromHex("0123456789ABCDEFFEDCBA9876543210");

    // Equal output from the 60-byte and 56-byte ciphers shows the extra bytes never reach the
    // schedule; the OpenSSL comparison then ties that result to a 56-byte key.
    const BlowfishCipher full(key.data(), key.size());
    const BlowfishCipher cut(key.data(), 56);
    EXPECT_EQ(encipherCopy(full, data), encipherCopy(cut, data));
    const Bytes first56(key.begin(), key.begin() + 56);
    EXPECT_EQ(encipherCopy(full, data), opensslEcb(first56, data, BF_ENCRYPT));
}

TEST(BlowfishCipherTest, InstancesDoNotShareState)
{
    const Bytes keyA = fromHex("0123456789ABCDEF");
    const Bytes keyB = fromHex("FEDCBA9876543210");
    const Bytes data = fromHex("1111111111111111");

    // Building second and third after first and enciphering with first again shows each instance
    // keeps its own schedule: a shared table would have changed first's output.
    const BlowfishCipher first(keyA.data(), keyA.size());
    const Bytes before = encipherCopy(first, data);
    const BlowfishCipher second(keyB.data(), keyB.size());
    const BlowfishCipher third(keyA.data(), keyA.size());

    EXPECT_EQ(encipherCopy(first, data), before);
    EXPECT_EQ(encipherCopy(third, data), before);
    EXPECT_NE(encipherCopy(second, data), before);
}

TEST(BlowfishCipherTest, DeciphersInPlace)
{
    const Bytes key = fromHex("7CA110454A1A6E57");
    const BlowfishCipher cipher(key.data(), key.size());
    Bytes data = fromHex("59C68245EB05282B");
    // Input and output are the same pointer, so deciphering must not overwrite a block before it
    // has read it.
    cipher.decipher(data.data(), data.data(), data.size());
    EXPECT_EQ(data, fromHex("01A1D6D039776742"));
}

// Runs the action and returns the int it throws, or 0 when nothing is thrown; an exception of
// another type propagates and fails the test.
int thrownCode(auto&& action)
{
    try {
        action();
    } catch (int code) {
        return code;
    }
    return 0;
}

TEST(BlowfishCipherTest, AnEmptyKeyRaisesOne)
{
    const std::uint8_t key[] = {0x41};
    // The array holds one byte only so that the pointer is valid; the length of 0 is what must
    // raise 1.
    EXPECT_EQ(thrownCode([&] { BlowfishCipher cipher(key, 0); }), 1);
}

TEST(BlowfishCipherTest, LengthsThatAreNotWholeBlocksRaiseTwoAndWriteNothing)
{
    const Bytes key = fromHex("0123456789ABCDEF");
    const BlowfishCipher cipher(key.data(), key.size());
    // Zero counts as not a whole block too; every length is at most 31, so all of them stay inside
    // the 32-byte buffers.
    for (std::size_t length : {0, 1, 7, 9, 15, 17, 31}) {
        SCOPED_TRACE("length " + std::to_string(length));
        const Bytes original(32, 0x5a);

        Bytes buffer = original;
        EXPECT_EQ(thrownCode([&] { cipher.encipher(buffer.data(), length); }), 2);
        // The buffer still equal to its 0x5a fill shows the cipher checks the length before
        // writing anything, not after enciphering whole leading blocks.
        EXPECT_EQ(buffer, original);

        Bytes output = original;
        EXPECT_EQ(thrownCode([&] { cipher.decipher(buffer.data(), output.data(), length); }), 2);
        EXPECT_EQ(output, original);
    }
}

} // namespace

#pragma GCC diagnostic pop
