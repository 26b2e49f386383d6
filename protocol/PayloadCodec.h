#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The body of an enciphered request: the text padded with spaces to a multiple of 8 bytes (none when
// it already is one), Blowfish ECB with the key, lower-case hex. Always a multiple of 16 characters.
// An empty key raises the cipher's exception 1.
std::string encipherPayloadHex(std::string_view text, std::string_view key);

// The inverse, for untrusted input: nothing when the text is empty, not a multiple of 16 characters
// or not all hex digits. The padding spaces are kept. Logs nothing.
std::optional<std::string> decipherPayloadHex(std::string_view hex, std::string_view key);

// The "syncTime" text of a partner login reply: the four prefix bytes (most significant first), then
// the seconds in decimal, framed and enciphered with the clock key as a request body is.
std::string encipherSyncTimeHex(std::uint32_t serverSeconds, std::string_view clockKey, std::uint32_t prefix);
