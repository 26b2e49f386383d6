#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Each byte as two lower-case hex digits, high nibble first.
std::string convertToHex(const std::uint8_t* bytes, std::size_t count);

// Writes hex.size() / 2 bytes, or nothing (with a diagnostic) when the text has an odd length or the
// output is too small. A bad digit counts as 0.
void convertFromHex(std::string_view hex, std::uint8_t* output, std::size_t capacity);

// The value 0 to 15 of one hex digit of either case; anything else logs and yields 0.
int hexValue(char c);

// The server clock value carried in a partner login's "syncTime": hex, Blowfish ECB with the clock
// key, then the decimal digits that follow four leading bytes. Returns 0 for an empty text; a text
// that is not a non-zero multiple of 16 characters lets the cipher's exception 2 through.
std::uint32_t decodeSyncTime(std::string_view hex, std::string_view clockKey);
