/*
 * Scores how well typed text matches artist and song names and returns the best hits of each. Both
 * sides first go through normalise, which lowers case, folds two-byte accented Latin letters to
 * plain ones, turns "&" into "and", reduces other punctuation to single spaces and drops a leading
 * "the". score then tries exact, prefix, word-prefix, substring and edit-distance matches in that
 * order, and search keeps only exact hits unless near matches are asked for.
 */
#include "service/catalogue/MusicSearch.h"

#include <algorithm>
#include <sstream>

namespace service {

namespace {

// Levenshtein distance in one row: on entering the inner loop, row holds the distances from a's
// first i-1 letters to each prefix of b, and diagonal carries the previous row's value one column
// left. "marow" against "marrow" gives 1.
std::size_t editDistance(const std::string& a, const std::string& b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Splits on whitespace; rfind at position 0 tests for a prefix.
bool anyWordStartsWith(const std::string& name, const std::string& query)
{
    std::istringstream words(name);
    std::string word;
    while (words >> word)
        if (word.rfind(query, 0) == 0)
            return true;
    return false;
}

// The plain letters of an accented Latin letter (U+00C0 to U+017F), lower case; nothing for others.
const char* plainLetters(unsigned code)
{
    static constexpr const char* kLatin1[64] = {
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
        "d", "n", "o", "o", "o", "o", "o",  " ", "o", "u", "u", "u", "u", "y", "th", "ss",
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
        "d", "n", "o", "o", "o", "o", "o",  " ", "o", "u", "u", "u", "u", "y", "th", "y"};
    struct Range
    {
        unsigned last;
        const char* letters;
    };
    static constexpr Range kExtendedA[] = {
        {0x105, "a"}, {0x10D, "c"},  {0x111, "d"}, {0x11B, "e"}, {0x123, "g"}, {0x127, "h"},
        {0x131, "i"}, {0x133, "ij"}, {0x135, "j"}, {0x138, "k"}, {0x142, "l"}, {0x14B, "n"},
        {0x151, "o"}, {0x153, "oe"}, {0x159, "r"}, {0x161, "s"}, {0x167, "t"}, {0x173, "u"},
        {0x175, "w"}, {0x178, "y"},  {0x17E, "z"}, {0x17F, "s"}};
    if (code >= 0xC0 && code <= 0xFF)
        return kLatin1[code - 0xC0];
    // Ranges ascend and each starts right after the one before, so the first whose last is not
    // below code is the right one; codes above 0x17F fall through to null.
    for (const Range& range : kExtendedA)
        if (code >= 0x100 && code <= range.last)
            return range.letters;
    return nullptr;
}

void sortAndTrim(std::vector<SearchHit>& hits)
{
    // Stable, so equal scores keep catalogue order, which is ascending id.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const SearchHit& a, const SearchHit& b) { return a.score > b.score; });
    if (hits.size() > MusicSearch::kMaxHits)
        hits.resize(MusicSearch::kMaxHits);
}

} // namespace

std::string MusicSearch::normalise(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        // Two-byte UTF-8 letters with accents count as their plain letters: "Maré" is "mare".
        if ((u & 0xE0) == 0xC0 && i + 1 < text.size() &&
            (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            const unsigned code = ((u & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            if (const char* plain = plainLetters(code)) {
                // An entry starting with a space stands for no letter and becomes a word break
                // instead.
                if (plain[0] != ' ')
                    out += plain;
                else if (!out.empty() && out.back() != ' ')
                    out.push_back(' ');
                ++i;
                continue;
            }
        }
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
            out.push_back(c);
        else if (u >= 'A' && u <= 'Z')
            out.push_back(static_cast<char>(u - 'A' + 'a'));
        else if (u == '&')
            out += out.empty() || out.back() == ' ' ? "and " : " and ";
        else if (u >= 0x80)
            out.push_back(c); // keep other non-ASCII letters as they are
        else if (!out.empty() && out.back() != ' ')
            out.push_back(' ');
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    if (out.rfind("the ", 0) == 0)
        out.erase(0, 4);
    return out;
}

int MusicSearch::score(const std::string& query, const std::string& name)
{
    const std::string q = normalise(query), n = normalise(name);
    if (q.empty() || n.empty())
        return 0;
    if (q == n)
        return kExact;
    if (n.rfind(q, 0) == 0)
        return 90;
    if (anyWordStartsWith(n, q))
        return 80;
    // Substrings count only from three characters on, so short queries do not match inside most
    // names.
    if (q.size() >= 3 && n.find(q) != std::string::npos)
        return 70;
    const std::size_t distance = editDistance(q, n);
    // About one edit per four characters of the name, at least one. Query "marow", name "marrow":
    // distance 1, allowed 6 / 4 = 1, score 60 - 5 = 55; the cap at 10 edits keeps a score at 10 or
    // more.
    const std::size_t allowed = std::max<std::size_t>(1, n.size() / 4);
    if (q.size() >= 3 && distance <= allowed)
        return 60 - static_cast<int>(std::min<std::size_t>(distance, 10)) * 5;
    return 0;
}

SearchResults MusicSearch::search(const std::string& text, bool includeNearMatches) const
{
    SearchResults results;
    const auto keep = [includeNearMatches](int score) {
        return score == kExact || (includeNearMatches && score > 0);
    };
    for (const Artist& artist : m_catalogue.artists())
        if (const int s = score(text, artist.name); keep(s))
            results.artists.push_back({artist.id, s});
    for (const Song& song : m_catalogue.songs())
        if (const int s = score(text, song.name); keep(s))
            results.songs.push_back({song.id, s});
    sortAndTrim(results.artists);
    sortAndTrim(results.songs);
    return results;
}

} // namespace service
