/*
 * Checks the text matching used by music search. score compares a query with a name after
 * normalising both, and it steps down from an exact match through weaker kinds of match to zero.
 * normalise lowercases, drops a leading whole word "the", turns runs of punctuation and spaces
 * into single spaces, and folds some multibyte letters.
 */
#include "service/catalogue/MusicSearch.h"

#include <gtest/gtest.h>

namespace service {
namespace {

TEST(MusicSearchTest, ScoresByHowCloselyTheTextMatchesTheName)
{
    struct Case
    {
        const char* query;
        const char* name;
        int score;
    };
    // The scores step down: 100 for equal once normalised (with "&" matching "and"), 90 for a
    // prefix, 80 for a later whole word, 70 for a substring, 50 for a near spelling or a longer
    // word, and 0 otherwise, including empty or punctuation-only queries.
    const std::vector<Case> cases = {
        {"Juno Vale", "Juno Vale", 100},
        {"JUNO vale", "Juno Vale", 100},
        {"Marrow Lanterns", "The Marrow Lanterns", 100},
        {"the marrow lanterns", "The Marrow Lanterns", 100},
        {"Lumen and Ash", "Lumen & Ash", 100},
        {"lighthouse keeper's daughter", "Lighthouse Keeper's Daughter", 100},
        {"Juno", "Juno Vale", 90},
        {"vale", "Juno Vale", 80},
        {"ale", "Juno Vale", 70},
        {"Jnuo Vale", "Juno Vale", 50},
        {"Juno Valley", "Juno Vale", 50},
        {"Marrow", "Juno Vale", 0},
        {"zz", "Juno Vale", 0},
        {"", "Juno Vale", 0},
        {"!!!", "Juno Vale", 0},
    };
    for (const Case& test : cases)
        EXPECT_EQ(MusicSearch::score(test.query, test.name), test.score) << test.query << " / " << test.name;
}

TEST(MusicSearchTest, NormalisingKeepsLettersDigitsAndSingleSpaces)
{
    EXPECT_EQ(MusicSearch::normalise("  The  Tidewater---Ghosts! "), "tidewater ghosts");
    // "the" goes only as a whole word, so "Theory" keeps its letters.
    EXPECT_EQ(MusicSearch::normalise("Theory"), "theory");
    EXPECT_EQ(MusicSearch::normalise("Caf\xc3\xa9 42"), "cafe 42");
    EXPECT_EQ(MusicSearch::normalise("Quinta Mar\xc3\xa9"), "quinta mare");
    EXPECT_EQ(MusicSearch::normalise("\xc3\x89"
                                     "COLE \xc5\x81\xc3\xb3"
                                     "d\xc5\xba"),
              "ecole lodz");
    // Multibyte letters with a plain counterpart fold to it; this three-byte sequence has none and
    // passes through unchanged.
    EXPECT_EQ(MusicSearch::normalise("\xe3\x81\x82"), "\xe3\x81\x82");
}

} // namespace
} // namespace service
