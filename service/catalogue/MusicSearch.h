#pragma once

#include "service/catalogue/Catalogue.h"

#include <string>
#include <vector>

namespace service {

struct SearchHit
{
    int id = 0; // artist or song id
    int score = 0;
};

struct SearchResults
{
    std::vector<SearchHit> artists;
    std::vector<SearchHit> songs;
};

// Matches a typed text against artist and song names. 100 is an exact match (ignoring case,
// accents, punctuation and a leading "the"); a prefix, a word, a part of the name or a near spelling score
// lower. Best first, at most kMaxHits of each.
class MusicSearch
{
public:
    static constexpr std::size_t kMaxHits = 10;
    static constexpr int kExact = 100;

    explicit MusicSearch(const Catalogue& catalogue) : m_catalogue(catalogue) {}

    SearchResults search(const std::string& text, bool includeNearMatches) const;

    // 0 when the name does not match at all.
    static int score(const std::string& query, const std::string& name);

    // Lower case ASCII letters and digits (accented Latin letters become plain ones), single
    // spaces, no leading "the ".
    static std::string normalise(const std::string& text);

private:
    const Catalogue& m_catalogue;
};

} // namespace service
