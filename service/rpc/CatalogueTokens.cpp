/*
 * Builds and reads the wire tokens for tracks, ads and music: a one-letter prefix, the numeric id
 * and, for tracks and ads, 'x' and a random hex tail. Every parser goes through parseNumber.
 */
#include "service/rpc/CatalogueTokens.h"

#include "service/common/SecureRandom.h"

#include <charconv>

namespace service {

namespace {

constexpr char kTrackPrefix = 'T';
constexpr char kAdPrefix = 'A';
constexpr char kArtistPrefix = 'R';
constexpr char kSongPrefix = 'S';
constexpr char kTailSeparator = 'x';

} // namespace

std::string CatalogueTokens::track(int songId)
{
    // Song 42 gives "T42x" followed by secure_random::hex(4).
    return kTrackPrefix + std::to_string(songId) + kTailSeparator + secure_random::hex(4);
}

std::string CatalogueTokens::ad(int adId)
{
    return kAdPrefix + std::to_string(adId) + kTailSeparator + secure_random::hex(4);
}

std::string CatalogueTokens::music(MusicRef ref)
{
    return (ref.artist ? kArtistPrefix : kSongPrefix) + std::to_string(ref.id);
}

std::optional<int> CatalogueTokens::parseNumber(const std::string& token, char prefix, bool withTail)
{
    if (token.size() < 2 || token[0] != prefix)
        return std::nullopt;
    int value = 0;
    const char* end = token.data() + token.size();
    // Out-of-range numbers fail in from_chars; zero and negatives are refused too, so "T0x" and
    // "T-5x" give nothing.
    const auto [stop, ec] = std::from_chars(token.data() + 1, end, value);
    if (ec != std::errc() || value <= 0)
        return std::nullopt;
    // With a tail the number must end at 'x', whatever follows; without one it must end the token,
    // so "S17" parses and "S17x" does not.
    if (withTail ? (stop == end || *stop != kTailSeparator) : stop != end)
        return std::nullopt;
    return value;
}

std::optional<int> CatalogueTokens::parseTrack(const std::string& token)
{
    return parseNumber(token, kTrackPrefix, true);
}

std::optional<int> CatalogueTokens::parseAd(const std::string& token)
{
    return parseNumber(token, kAdPrefix, true);
}

std::optional<MusicRef> CatalogueTokens::parseMusic(const std::string& token)
{
    // The prefixes differ, so at most one attempt matches.
    if (const auto artist = parseNumber(token, kArtistPrefix, false))
        return MusicRef{true, *artist};
    if (const auto song = parseNumber(token, kSongPrefix, false))
        return MusicRef{false, *song};
    return std::nullopt;
}

} // namespace service
