/*
 * Blowfish in ECB mode, with the key schedule in the constructor and block work in the helpers of
 * the anonymous namespace. The constructor copies the initial P array and S-boxes from the
 * included tables, XORs the key into P, then replaces every P and S entry with the output of
 * repeated encryptions. The encipher() and decipher() methods read each 8-byte group as two
 * big-endian words, run two groups through the interleaved rounds at a time, and handle a single
 * trailing group on its own. After the constructor, every method only reads the tables.
 */
#include "protocol/BlowfishCipher.h"

#include <algorithm>
#include <utility>

namespace {

#include "protocol/BlowfishTables.inc"

using PArray = std::array<std::uint32_t, 18>;
using SBoxes = std::array<std::array<std::uint32_t, 256>, 4>;

// Byte 0 is most significant, so the bytes 01 02 03 04 give 0x01020304.
inline std::uint32_t loadBigEndian(const std::uint8_t* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

inline void storeBigEndian(std::uint32_t value, std::uint8_t* bytes)
{
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

// The round function splits x into four bytes, most significant first: x = 0x11223344 looks up
// s[0][0x11], s[1][0x22], s[2][0x33] and s[3][0x44]. The additions wrap modulo 2^32 because the
// operands are uint32_t.
inline std::uint32_t feistel(const SBoxes& s, std::uint32_t x)
{
    return ((s[0][x >> 24] + s[1][(x >> 16) & 0xff]) ^ s[2][(x >> 8) & 0xff]) + s[3][x & 0xff];
}

// The rounds are written out two at a time so that the halves never have to be exchanged.
inline CipherBlock encipherWith(const PArray& p, const SBoxes& s, CipherBlock block)
{
    // P[0] is folded into the left half before the rounds, and each of the 8 iterations uses two
    // more entries, P[1] to P[16].
    std::uint32_t left = block.left ^ p[0];
    std::uint32_t right = block.right;
#pragma GCC unroll 8
    for (std::size_t round = 1; round <= 16; round += 2) {
        right ^= feistel(s, left) ^ p[round];
        left ^= feistel(s, right) ^ p[round + 1];
    }
    // The usual swap after the last round is undone by returning the halves crossed, with P[17]
    // folded into the new left half.
    return {right ^ p[17], left};
}

inline CipherBlock decipherWith(const PArray& p, const SBoxes& s, CipherBlock block)
{
    std::uint32_t left = block.left ^ p[17];
    std::uint32_t right = block.right;
#pragma GCC unroll 8
    // The entries run in reverse, 16 down to 1, and P[17] and P[0] swap roles. The counter is
    // unsigned and stops at 2, so round - 1 never drops below 1 and the counter never wraps.
    for (std::size_t round = 16; round >= 2; round -= 2) {
        right ^= feistel(s, left) ^ p[round];
        left ^= feistel(s, right) ^ p[round - 1];
    }
    return {right ^ p[0], left};
}

// Two independent blocks side by side: each round's table lookups wait on the previous round, so
// interleaving a second block fills the time the first spends waiting.
inline std::pair<CipherBlock, CipherBlock> encipherPairWith(const PArray& p, const SBoxes& s, CipherBlock a,
                                                            CipherBlock b)
{
    std::uint32_t leftA = a.left ^ p[0], rightA = a.right;
    std::uint32_t leftB = b.left ^ p[0], rightB = b.right;
#pragma GCC unroll 8
    for (std::size_t round = 1; round <= 16; round += 2) {
        rightA ^= feistel(s, leftA) ^ p[round];
        rightB ^= feistel(s, leftB) ^ p[round];
        leftA ^= feistel(s, rightA) ^ p[round + 1];
        leftB ^= feistel(s, rightB) ^ p[round + 1];
    }
    return {{rightA ^ p[17], leftA}, {rightB ^ p[17], leftB}};
}

inline std::pair<CipherBlock, CipherBlock> decipherPairWith(const PArray& p, const SBoxes& s, CipherBlock a,
                                                            CipherBlock b)
{
    std::uint32_t leftA = a.left ^ p[17], rightA = a.right;
    std::uint32_t leftB = b.left ^ p[17], rightB = b.right;
#pragma GCC unroll 8
    for (std::size_t round = 16; round >= 2; round -= 2) {
        rightA ^= feistel(s, leftA) ^ p[round];
        rightB ^= feistel(s, leftB) ^ p[round];
        leftA ^= feistel(s, rightA) ^ p[round - 1];
        leftB ^= feistel(s, rightB) ^ p[round - 1];
    }
    return {{rightA ^ p[0], leftA}, {rightB ^ p[0], leftB}};
}

inline CipherBlock loadBlock(const std::uint8_t* bytes)
{
    return {loadBigEndian(bytes), loadBigEndian(bytes + 4)};
}

inline void storeBlock(CipherBlock block, std::uint8_t* bytes)
{
    storeBigEndian(block.left, bytes);
    storeBigEndian(block.right, bytes + 4);
}

// The check runs before any byte is touched, so a rejected buffer is left exactly as it was.
void checkLength(std::size_t length)
{
    if (length == 0 || length % BlowfishCipher::kBlockSize != 0)
        throw 2;
}

} // namespace

BlowfishCipher::BlowfishCipher(const std::uint8_t* key, std::size_t keyLength)
{
    if (keyLength == 0)
        throw 1;
    // A key of 60 bytes is treated as its first 56 bytes.
    keyLength = std::min(keyLength, kMaxKeyLength);

    std::copy(std::begin(kInitialP), std::end(kInitialP), m_aP.begin());
    for (std::size_t box = 0; box < m_aS.size(); ++box)
        std::copy(std::begin(kInitialS[box]), std::end(kInitialS[box]), m_aS[box].begin());

    // The key position runs on across P entries; it does not restart for each one.
    std::size_t position = 0;
    // The 18 entries take 72 key bytes, cycling through the key. With a 5-byte key k0 to k4, P[0]
    // gets k0 k1 k2 k3 and P[1] gets k4 k0 k1 k2.
    for (std::uint32_t& entry : m_aP) {
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            word = (word << 8) | key[position];
            position = (position + 1) % keyLength;
        }
        entry ^= word;
    }

    // One block is carried through all 521 encryptions: 9 fill P, then 4 × 128 fill the boxes.
    // Each encryption uses the entries written just before it, so this order cannot change.
    CipherBlock block{0, 0};
    for (std::size_t i = 0; i < m_aP.size(); i += 2) {
        block = encipherWith(m_aP, m_aS, block);
        m_aP[i] = block.left;
        m_aP[i + 1] = block.right;
    }
    for (auto& box : m_aS) {
        for (std::size_t i = 0; i < box.size(); i += 2) {
            block = encipherWith(m_aP, m_aS, block);
            box[i] = block.left;
            box[i + 1] = block.right;
        }
    }
}

CipherBlock BlowfishCipher::encipherBlock(CipherBlock block) const
{
    return encipherWith(m_aP, m_aS, block);
}

CipherBlock BlowfishCipher::decipherBlock(CipherBlock block) const
{
    return decipherWith(m_aP, m_aS, block);
}

void BlowfishCipher::encipher(std::uint8_t* buffer, std::size_t length) const
{
    checkLength(length);
    // A 24-byte buffer gives one pair at offset 0, and since 24 % 16 is 8, one single block at
    // offset 16.
    const std::size_t pairs = length / (2 * kBlockSize);
    for (std::size_t i = 0; i < pairs; ++i) {
        std::uint8_t* group = buffer + i * 2 * kBlockSize;
        const auto [first, second] = encipherPairWith(m_aP, m_aS, loadBlock(group), loadBlock(group + 8));
        storeBlock(first, group);
        storeBlock(second, group + 8);
    }
    if (length % (2 * kBlockSize) != 0) {
        std::uint8_t* group = buffer + length - kBlockSize;
        storeBlock(encipherWith(m_aP, m_aS, loadBlock(group)), group);
    }
}

void BlowfishCipher::decipher(const std::uint8_t* input, std::uint8_t* output, std::size_t length) const
{
    checkLength(length);
    const std::size_t pairs = length / (2 * kBlockSize);
    for (std::size_t i = 0; i < pairs; ++i) {
        const std::size_t offset = i * 2 * kBlockSize;
        // Both blocks of a group are loaded before anything is stored, and the groups do not
        // overlap, so the output can be the input.
        const auto [first, second] =
            decipherPairWith(m_aP, m_aS, loadBlock(input + offset), loadBlock(input + offset + 8));
        storeBlock(first, output + offset);
        storeBlock(second, output + offset + 8);
    }
    if (length % (2 * kBlockSize) != 0) {
        const std::size_t offset = length - kBlockSize;
        storeBlock(decipherWith(m_aP, m_aS, loadBlock(input + offset)), output + offset);
    }
}
