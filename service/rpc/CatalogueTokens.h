#pragma once

#include <optional>
#include <string>

namespace service {

struct MusicRef
{
    bool artist = false; // else a song
    int id = 0;
};

// The tokens that name catalogue items on the wire. Track and ad tokens carry a random tail so
// that two plays of a song differ; all of them still name their item after a restart.
class CatalogueTokens
{
public:
    static std::string track(int songId);
    static std::string ad(int adId);
    static std::string music(MusicRef ref);

    // Nothing for a token of another form; whether the id exists is the caller's question.
    static std::optional<int> parseTrack(const std::string& token);
    static std::optional<int> parseAd(const std::string& token);
    static std::optional<MusicRef> parseMusic(const std::string& token);

private:
    static std::optional<int> parseNumber(const std::string& token, char prefix, bool withTail);
};

} // namespace service
