#pragma once

#include <string>
#include <string_view>

// Protocol text is UTF-8; drawn text is wide. Both directions go through UTF-8 rather than the
// locale so that typed non-ASCII text survives. Malformed input becomes U+FFFD, never an error.
std::wstring ConvertToWide(std::string_view text);
std::string ConvertToANSI(std::wstring_view text);
// The same as code points, for measuring and wrapping text one character at a time.
std::u32string toCodePoints(std::string_view text);
// The same into a buffer the caller keeps (cleared first), for hot paths that reuse it.
void toCodePoints(std::string_view text, std::u32string& out);
std::string fromCodePoints(std::u32string_view text);
// At most the first count characters (code points) of text, as the handset's fixed-size buffers
// keep typed text.
std::string firstCharacters(std::string_view text, std::size_t count);

// Service text made safe to print on a terminal: control characters (C0, DEL and C1, so also ESC
// and the one-byte CSI) are removed, and malformed UTF-8 becomes U+FFFD, so no byte of it can start
// an escape sequence. Everything else, multi-byte characters included, is kept as it is.
std::string stripControlCharacters(std::string_view text);

// Text from the service made safe to draw or publish: control characters are removed as above, and so
// are the bidirectional embeddings, overrides and isolates (U+202A to U+202E, U+2066 to U+2069), so that
// a name cannot reorder the text that follows it or make itself read as other text.
std::string cleanServiceText(std::string_view text);

// Every "from" in text replaced by "to".
void replaceAll(std::string& text, const std::string& from, const std::string& to);
// 3210 as "3,210".
std::string withThousands(long long number);
