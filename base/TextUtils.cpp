/*
 * Converts between UTF-8 and code points and builds text filters on that conversion. A single
 * decoder turns each malformed, overlong, surrogate or out-of-range sequence into U+FFFD without
 * stopping. A single encoder writes code points and replaces any it cannot encode. Every function
 * here decodes or encodes through these two helpers, so they share the same handling of invalid
 * input.
 */
#include "base/TextUtils.h"

#include "base/DebugLog.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at text[pos], advancing pos past what it consumed.
char32_t decodeOne(std::string_view text, std::size_t& pos)
{
    // The caller must ensure pos < text.size(). A lead byte that fits no pattern, such as a stray
    // continuation byte, uses up one byte and gives U+FFFD.
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80)
        return lead;
    int extra = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return kReplacement;
    }
    for (int i = 0; i < extra; ++i) {
        // A missing or non-continuation byte is left unconsumed, so it is decoded as the start of
        // the next character.
        if (pos >= text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80)
            return kReplacement;
        value = (value << 6) | (static_cast<unsigned char>(text[pos++]) & 0x3F);
    }
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    // Overlong forms fail the minimum check. For example, C0 80 decodes to 0, which is below 0x80,
    // and becomes U+FFFD.
    if (value < minimum || value > 0x10FFFF || surrogate)
        return kReplacement;
    return value;
}

void encodeOne(char32_t c, std::string& out)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // For example, U+00E9: 0xE9 >> 6 is 3, giving 0xC3, then 0xE9 & 0x3F is 0x29, giving 0xA9,
        // so the output is C3 A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

void toCodePoints(std::string_view text, std::u32string& out)
{
    out.clear();
    // The byte count is an upper bound, because each code point takes at least one byte.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size())
        out += decodeOne(text, pos);
}

std::u32string toCodePoints(std::string_view text)
{
    std::u32string chars;
    toCodePoints(text, chars);
    return chars;
}

std::string fromCodePoints(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : text)
        encodeOne(c, out);
    return out;
}

std::wstring ConvertToWide(std::string_view text)
{
    std::wstring wide;
    wide.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size())
        wide += static_cast<wchar_t>(decodeOne(text, pos));
    return wide;
}

std::string ConvertToANSI(std::wstring_view text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (wchar_t c : text)
        encodeOne(static_cast<char32_t>(c), narrow);
    if (narrow.empty())
        debugLog("ConvertToANSI: wcstombs converted zero characters");
    return narrow;
}

std::string stripControlCharacters(std::string_view text)
{
    std::string printable;
    printable.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = decodeOne(text, pos);
        // Drops C0 controls (including tab and newline), DEL and C1 controls. Invalid bytes
        // survive as U+FFFD.
        if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F))
            encodeOne(c, printable);
    }
    return printable;
}

std::string cleanServiceText(std::string_view text)
{
    std::string clean;
    clean.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = decodeOne(text, pos);
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        // Also drops the bidirectional embedding, override and isolate marks, which could
        // otherwise reorder text drawn after them.
        const bool directional = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
        if (!control && !directional)
            encodeOne(c, clean);
    }
    return clean;
}

std::string firstCharacters(std::string_view text, std::size_t count)
{
    const std::u32string chars = toCodePoints(text);
    // Text that is short enough comes back byte for byte, invalid bytes included. Longer text is
    // re-encoded, so its invalid bytes turn into U+FFFD.
    return chars.size() <= count ? std::string(text)
                                 : fromCodePoints(std::u32string_view(chars).substr(0, count));
}

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return;
    // Each search resumes after the inserted text, so a replacement that contains from is not
    // replaced again. Replacing "a" with "aa" in "a" gives "aa".
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string withThousands(long long number)
{
    std::string digits = std::to_string(number < 0 ? -number : number);
    // For example, 1234567 has 7 digits: commas go in at 4, then at 1, giving 1,234,567.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return number < 0 ? "-" + digits : digits;
}
