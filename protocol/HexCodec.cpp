/*
 * Converts between bytes and hex text and decodes the enciphered server clock value.
 * decodeSyncTime chains convertFromHex, which uses hexValue for each digit, with a Blowfish
 * decipher using the clock key and a decimal parse of the clear text.
 */
#include "protocol/HexCodec.h"

#include "base/DebugLog.h"
#include "protocol/BlowfishCipher.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

constexpr std::size_t kSyncTimePrefixLength = 4;

} // namespace

std::string convertToHex(const std::uint8_t* bytes, std::size_t count)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(count * 2, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        // Example: byte 0xA7 gives kDigits[10] and then kDigits[7], which is the text "a7".
        hex[2 * i] = kDigits[bytes[i] >> 4];
        hex[2 * i + 1] = kDigits[bytes[i] & 0x0f];
    }
    return hex;
}

void convertFromHex(std::string_view hex, std::uint8_t* output, std::size_t capacity)
{
    if (hex.size() % 2 != 0) {
        debugLog("VelmaraPhone::convertFromHex: invalid hex string, not an even number of digits");
        return;
    }
    const std::size_t count = hex.size() / 2;
    if (capacity < count) {
        debugLog("VelmaraPhone::convertFromHex: output buffer is too small");
        return;
    }
    for (std::size_t k = 0; k < count; ++k)
        output[k] = static_cast<std::uint8_t>(hexValue(hex[2 * k]) * 16 + hexValue(hex[2 * k + 1]));
}

int hexValue(char c)
{
    // Taken as signed so that bytes from 0x80 up can never pass as digits, whatever char is here.
    const signed char value = static_cast<signed char>(c);
    if (value >= '0' && value <= '9')
        return value - '0';
    if (value >= 'a' && value <= 'f')
        return value - 'a' + 10;
    if (value >= 'A' && value <= 'F')
        return value - 'A' + 10;
    debugLog("VelmaraPhone::hexValue: invalid hex digit");
    return 0;
}

std::uint32_t decodeSyncTime(std::string_view hex, std::string_view clockKey)
{
    if (hex.empty())
        return 0;
    // An odd length drops the last digit here, and convertFromHex then refuses the text and writes
    // nothing.
    const std::size_t count = hex.size() / 2;
    // Zeroed because an odd-length text leaves the input unwritten and is still deciphered.
    std::vector<std::uint8_t> input(count, 0);
    std::vector<std::uint8_t> output(count, 0);
    convertFromHex(hex, input.data(), count);

    const BlowfishCipher cipher(reinterpret_cast<const std::uint8_t*>(clockKey.data()), clockKey.size());
    cipher.decipher(input.data(), output.data(), count);

    // An overlong number saturates rather than wrapping round to a plausible-looking time.
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t value = 0;
    // The loop starts past the prefix and stops at the first non-digit, such as a padding space.
    // Clear text of four prefix bytes followed by "12345   " yields 12345. value never exceeds
    // kMax, so value * 10 + 9 cannot overflow 64 bits.
    for (std::size_t i = kSyncTimePrefixLength; i < count && output[i] >= '0' && output[i] <= '9'; ++i)
        value = std::min(kMax, value * 10 + (output[i] - '0'));
    return static_cast<std::uint32_t>(value);
}
