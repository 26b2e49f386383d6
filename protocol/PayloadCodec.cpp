/*
 * Frames, enciphers and hex-encodes request bodies, and deciphers them again. The sync-time
 * encoder reuses the body encoder. Bodies are padded to the cipher's block size before
 * enciphering, and decipherPayloadHex checks its text fully before convertFromHex sees it.
 */
#include "protocol/PayloadCodec.h"

#include "protocol/BlowfishCipher.h"
#include "protocol/HexCodec.h"

#include <algorithm>
#include <vector>

namespace {

const std::uint8_t* keyBytes(std::string_view key)
{
    return reinterpret_cast<const std::uint8_t*>(key.data());
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

std::string encipherPayloadHex(std::string_view text, std::string_view key)
{
    const BlowfishCipher cipher(keyBytes(key), key.size());
    const std::size_t remainder = text.size() % BlowfishCipher::kBlockSize;
    // Example: 13 bytes leave a remainder of 5, so 3 spaces give 16 bytes and 32 hex characters.
    const std::size_t padding = remainder == 0 ? 0 : BlowfishCipher::kBlockSize - remainder;

    std::vector<std::uint8_t> buffer(text.size() + padding, ' ');
    std::copy(text.begin(), text.end(), buffer.begin());
    // Empty text yields an empty body without calling the cipher.
    if (buffer.empty())
        return {};
    cipher.encipher(buffer.data(), buffer.size());
    return convertToHex(buffer.data(), buffer.size());
}

std::optional<std::string> decipherPayloadHex(std::string_view hex, std::string_view key)
{
    if (hex.empty() || hex.size() % (2 * BlowfishCipher::kBlockSize) != 0 ||
        !std::all_of(hex.begin(), hex.end(), isHexDigit))
        return std::nullopt;

    std::vector<std::uint8_t> input(hex.size() / 2);
    convertFromHex(hex, input.data(), input.size());
    std::string text(input.size(), '\0');
    const BlowfishCipher cipher(keyBytes(key), key.size());
    cipher.decipher(input.data(), reinterpret_cast<std::uint8_t*>(text.data()), input.size());
    return text;
}

std::string encipherSyncTimeHex(std::uint32_t serverSeconds, std::string_view clockKey, std::uint32_t prefix)
{
    std::string text;
    // Example: prefix 0x01020304 gives the bytes 01 02 03 04. Seconds 12345 then add "12345",
    // making nine bytes that are padded to 16.
    for (int shift = 24; shift >= 0; shift -= 8)
        text.push_back(static_cast<char>((prefix >> shift) & 0xff));
    text += std::to_string(serverSeconds);
    return encipherPayloadHex(text, clockKey);
}
