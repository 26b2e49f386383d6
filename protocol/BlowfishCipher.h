#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// One 64-bit block as two big-endian halves: bytes 0 to 3 of the group form the left half, byte 0
// most significant; bytes 4 to 7 the right half.
struct CipherBlock
{
    std::uint32_t left;
    std::uint32_t right;
};

// Blowfish in ECB mode over whole 8-byte groups. Misuse is signalled by integer exceptions only:
// 1 for an empty key, 2 for a length that is zero or not a multiple of 8 (nothing is written then).
class BlowfishCipher
{
public:
    static constexpr std::size_t kBlockSize = 8;
    static constexpr std::size_t kMaxKeyLength = 56;

    // Key bytes beyond the 56th are ignored.
    BlowfishCipher(const std::uint8_t* key, std::size_t keyLength);

    void encipher(std::uint8_t* buffer, std::size_t length) const;

    // Input and output may be the same buffer.
    void decipher(const std::uint8_t* input, std::uint8_t* output, std::size_t length) const;

    CipherBlock encipherBlock(CipherBlock block) const;
    CipherBlock decipherBlock(CipherBlock block) const;

private:
    static constexpr std::size_t kRounds = 16;

    std::array<std::uint32_t, kRounds + 2> m_aP;
    std::array<std::array<std::uint32_t, 256>, 4> m_aS;
};
