/*
 * Tests the text helpers: conversion between UTF-8 and wide strings, two filters for text received
 * from the service, number grouping with thousands separators, and in-place replacement. Expected
 * values are given as raw bytes. Malformed input must come out as the replacement character rather
 * than being dropped or passed through. The logging test points the debug log at a file in a
 * temporary folder and performs one conversion. It then changes the log destination again before
 * reading the file, so the entry must already have been written.
 */
#include "base/TextUtils.h"
#include "base/DebugLog.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TextUtils, ConvertsBetweenUtf8AndWide)
{
    EXPECT_EQ(ConvertToWide(""), L"");
    EXPECT_EQ(ConvertToWide("\xC3\xA9"), std::wstring(1, 0xE9));
    EXPECT_EQ(ConvertToWide("Bj\xC3\xB6rk \xE2\x99\xAA \xF0\x9F\x8E\xB5").size(), 9u);

    // Round trip: each text, including multi-byte ones, converted to wide and back must come out
    // byte for byte the same.
    for (const char* text :
         {"plain", "Caf\xC3\xA9 del Mar", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x8E\xB5 x"})
        EXPECT_EQ(ConvertToANSI(ConvertToWide(text)), text);
}

TEST(TextUtils, MalformedUtf8BecomesReplacementCharacters)
{
    // Each undecodable sequence gives a single replacement character, not one per byte, as the
    // three-byte and truncated cases show.
    const std::wstring replacement(1, 0xFFFD);
    EXPECT_EQ(ConvertToWide("\xFF"), replacement);
    EXPECT_EQ(ConvertToWide("a\xC3"), L"a" + replacement);
    EXPECT_EQ(ConvertToWide("\xC0\xAF"), replacement);     // overlong form of '/'
    EXPECT_EQ(ConvertToWide("\xED\xA0\x80"), replacement); // a lone surrogate
}

// One input and its expected output, shared by both filter tests; the label names the case when an
// expectation fails.
struct StripCase
{
    const char* label;
    std::string text;
    std::string printable;
};

TEST(TextUtils, ControlCharactersAreStrippedFromServiceText)
{
    // Bad UTF-8 is replaced by these three bytes rather than dropped. Otherwise a stray or
    // overlong byte could still act as a control for the terminal.
    const std::string replacement = "\xEF\xBF\xBD";
    // Only the control bytes themselves are removed; the printable rest of an escape sequence
    // stays, as in the colour and title cases. The range edges case checks both ends of the
    // removed two-byte range and the first character kept after it.
    const std::vector<StripCase> cases = {
        {"empty", "", ""},
        {"plain", "Midnight Drive", "Midnight Drive"},
        {"colour escape", "\x1B[31mRed\x1B[0m Song", "[31mRed[0m Song"},
        {"title change", "\x1B]0;owned\x07Song", "]0;ownedSong"},
        {"line breaks and tabs", "one\ntwo\r\tthree", "onetwothree"},
        {"NUL and DEL", std::string("x\0y\x7Fz", 5), "xyz"},
        {"C1 CSI as UTF-8", "\xC2\x9BKline", "Kline"},
        {"C1 range edges", "\xC2\x80x\xC2\x9Fy\xC2\xA0z", "xy\xC2\xA0z"},
        {"two-byte text", "Bj\xC3\xB6rk Caf\xC3\xA9", "Bj\xC3\xB6rk Caf\xC3\xA9"},
        {"three-byte text", "\xE6\x97\xA5\xE6\x9C\xAC \xE2\x99\xAA", "\xE6\x97\xA5\xE6\x9C\xAC \xE2\x99\xAA"},
        {"four-byte text", "\xF0\x9F\x8E\xB5 beat", "\xF0\x9F\x8E\xB5 beat"},
        // A lone byte 0x9B is CSI to a terminal that reads 8-bit controls.
        {"raw C1 byte", "\x9BKline", replacement + "Kline"},
        {"overlong ESC", "\xC0\x9B[2J", replacement + "[2J"},
        {"cut sequence before ESC", "\xE2\x82\x1B[2J", replacement + "[2J"},
        {"lone surrogate", "x\xED\xA0\x80y", "x" + replacement + "y"},
        {"beyond Unicode", "\xF4\x90\x80\x80", replacement},
        {"truncated at the end", "ok\xF0\x9F\x8E", "ok" + replacement},
    };
    for (const StripCase& c : cases)
        EXPECT_EQ(stripControlCharacters(c.text), c.printable) << c.label;
}

// Every control is removed as for the terminal, and every character that can reorder the text after it.
TEST(TextUtils, DirectionControlsAreRemovedFromServiceText)
{
    // cleanServiceText applies the terminal filter first, then removes the overrides, embeddings,
    // pops and isolates. The neighbours case checks that characters just outside those ranges
    // survive.
    const std::vector<StripCase> cases = {
        {"plain", "Midnight Drive", "Midnight Drive"},
        {"control", "one\ntwo\x1B[2J", "onetwo[2J"},
        {"right-to-left override", "Jazz \xE2\x80\xAEtxt.exe", "Jazz txt.exe"},
        {"embeddings and pop",
         "\xE2\x80\xAA\xE2\x80\xAB"
         "a\xE2\x80\xAC\xE2\x80\xAD"
         "b",
         "ab"},
        {"isolates", "\xE2\x81\xA6x\xE2\x81\xA7y\xE2\x81\xA8z\xE2\x81\xA9", "xyz"},
        // Right-to-left text itself and the marks that only set a direction at their place stay.
        {"Hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
        {"marks",
         "a\xE2\x80\x8E"
         "b\xE2\x80\x8F"
         "c",
         "a\xE2\x80\x8E"
         "b\xE2\x80\x8F"
         "c"},
        {"neighbours of the ranges", "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
         "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
    };
    for (const StripCase& c : cases)
        EXPECT_EQ(cleanServiceText(c.text), c.printable) << c.label;
}

TEST(TextUtils, EmptyConversionIsLogged)
{
    // The log goes to a file in the temporary folder so the entry can be read back after the
    // conversion.
    TempFolder folder;
    ASSERT_TRUE(setLogDestination(folder.file("log")));
    EXPECT_EQ(ConvertToANSI(L""), "");
    setLogDestination("");
    EXPECT_NE(TempFolder::read(folder.file("log")).find("ConvertToANSI: wcstombs converted zero characters"),
              std::string::npos);
}

} // namespace

// withThousands groups digits in threes from the right with commas and keeps a leading minus.
// Numbers below 1000 are unchanged.
TEST(TextUtilsTest, ThousandsAreGroupedAndEveryPlaceholderIsReplaced)
{
    const std::pair<long long, const char*> numbers[] = {
        {0, "0"},        {999, "999"},        {1000, "1,000"},
        {3210, "3,210"}, {-45678, "-45,678"}, {1234567, "1,234,567"}};
    for (const auto& [number, text] : numbers)
        EXPECT_EQ(withThousands(number), text);
    std::string text = "{a} and {a}, {b}";
    // Each original occurrence is doubled once: the inserted text contains the pattern but is not
    // searched again.
    replaceAll(text, "{a}", "{a}{a}");
    EXPECT_EQ(text, "{a}{a} and {a}{a}, {b}");
    // An empty pattern leaves the text as it was.
    replaceAll(text, "", "x");
    EXPECT_EQ(text, "{a}{a} and {a}{a}, {b}");
}
