#pragma once

#include <string>
#include <string_view>

// Protocol text is UTF-8; drawn text is wide. Both directions go through UTF-8 rather than the
// locale so that typed non-ASCII text survives. Malformed input becomes U+FFFD, never an error.
std::wstring ConvertToWide(std::string_view text);
std::string ConvertToANSI(std::wstring_view text);
