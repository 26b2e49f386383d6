/*
 * Table-driven tests fix the exact output of the terminal status line and the decoding of terminal
 * key input. formatTime and format are checked as pure functions: whole expected strings are built
 * with the helpers below, so any change in spacing, rounding or truncation fails a case. The
 * decoder test sends bytes one at a time through a fresh decoder and keeps only the keys it
 * reports. This checks both what a finished escape sequence yields and that a partial sequence
 * yields nothing.
 */
#include "app/terminal/StatusLine.h"
#include "app/terminal/TerminalKeyDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Repeats a multi-byte cell string count times; a count of zero or less gives an empty string,
// since the loop body never runs.
std::string cells(const char* cell, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += cell;
    return text;
}

// One string for a filled bar position and one for an empty one. Each is several bytes of UTF-8
// but counts as one column in the widths below.
const std::string kFull = "\u2588";
const std::string kEmpty = "\u2591";

// Builds the expected bar as filled full cells followed by total minus filled empty cells; bar(7,
// 15) is seven full cells and eight empty ones.
std::string bar(int filled, int total)
{
    return cells(kFull.c_str(), filled) + cells(kEmpty.c_str(), total - filled);
}

TEST(StatusLine, TimesReadAsAClockDoes)
{
    const struct
    {
        std::int64_t ms;
        const char* text;
    } cases[] = {
        {-1, "-:--"},    {0, "0:00"},        {999, "0:00"},        {59999, "0:59"},
        {60000, "1:00"}, {3599999, "59:59"}, {3600000, "1:00:00"}, {36610000, "10:10:10"},
    };
    // The cases fix the clock format: -1 means unknown, and fractions of a second are cut off
    // rather than rounded (999 ms reads 0:00). An hours field appears only from 3600000 ms on.
    for (const auto& c : cases)
        EXPECT_EQ(StatusLine::formatTime(c.ms), c.text) << c.ms;
}

TEST(StatusLine, ShowsTimeBarVolumeAndStateWithinTheTerminalsWidth)
{
    using Fields = StatusLine::Fields;
    const struct
    {
        const char* name;
        // Fields are given by position: playing position and length in milliseconds, volume, the
        // paused flag and the player's state text, as the expected lines show.
        Fields fields;
        int columns;
        std::string expected;
    } cases[] = {
        {"start", {0, 180000, 75, false, ""}, 100, "  0:00 / 3:00  " + bar(0, 20) + "  vol 75%"},
        {"half way", {90000, 180000, 75, false, ""}, 100, "  1:30 / 3:00  " + bar(10, 20) + "  vol 75%"},
        {"a cell not yet full stays empty",
         {8999, 180000, 75, false, ""},
         100,
         "  0:08 / 3:00  " + bar(0, 20) + "  vol 75%"},
        {"the end", {180000, 180000, 100, false, ""}, 100, "  3:00 / 3:00  " + bar(20, 20) + "  vol 100%"},
        {"past the stated length the bar stays full",
         {200000, 180000, 0, false, ""},
         100,
         "  3:20 / 3:00  " + bar(20, 20) + "  vol 0%"},
        {"length not known yet",
         {-1, -1, 75, false, "Connecting"},
         100,
         "  -:-- / -:--  " + bar(0, 20) + "  vol 75%  Connecting"},
        {"paused says so over what the player does",
         {65000, 3723000, 40, true, "Buffering (20%)"},
         100,
         "  1:05 / 1:02:03  " + bar(0, 20) + "  vol 40%  paused"},
        {"the volume is a percentage",
         {0, 1000, 130, false, ""},
         100,
         "  0:00 / 0:01  " + bar(0, 20) + "  vol 100%"},
        {"no control characters reach the terminal",
         {0, 1000, 75, false, "Buffering\x1b[2J"},
         100,
         "  0:00 / 0:01  " + bar(0, 20) + "  vol 75%  Buffering[2J"},
        // 2 + 11 + 2 + 7 cells without the bar; the last column stays free.
        {"a narrower terminal shortens the bar",
         {90000, 180000, 75, false, ""},
         40,
         "  1:30 / 3:00  " + bar(7, 15) + "  vol 75%"},
        {"down to five cells",
         {90000, 180000, 75, false, ""},
         30,
         "  1:30 / 3:00  " + bar(2, 5) + "  vol 75%"},
        {"then none", {90000, 180000, 75, false, ""}, 29, "  1:30 / 3:00  vol 75%"},
        {"and then the end is cut", {90000, 180000, 75, false, ""}, 15, "  1:30 / 3:00 "},
        {"no room at all", {90000, 180000, 75, false, ""}, 0, ""},
    };
    // Fill is cut off rather than rounded: 8999 of 180000 ms is just under one twentieth, so no
    // cell is filled, and 90000 of 180000 over 15 cells gives 7. The text outside the bar takes 24
    // columns and the last column stays free. At 30 columns that leaves 5 cells for the bar, at 29
    // it would leave 4 and the bar is dropped, and at 15 the line itself is cut to 14 characters.
    for (const auto& c : cases) {
        const std::string line = StatusLine::format(c.fields, c.columns);
        EXPECT_EQ(line, c.expected) << c.name;
    }
}

// Decodes the way a terminal read delivers input, one byte per call. The cast keeps bytes above
// 0x7F from becoming negative ints.
std::vector<int> decode(const std::string& bytes)
{
    TerminalKeyDecoder decoder;
    std::vector<int> keys;
    for (char byte : bytes) {
        if (const int key = decoder.feed(static_cast<unsigned char>(byte)); key != TerminalKeyDecoder::kNone)
            keys.push_back(key);
    }
    return keys;
}

TEST(TerminalKeyDecoder, ArrowsBecomeVolumeKeysAndOtherSequencesAreSwallowed)
{
    // Each Esc is reported at once as its own key. The arrow code follows only when the sequence
    // completes, and the arrow is still recognised after a parameter list. Other finished
    // sequences add nothing after their Esc, and a control byte inside a sequence ends it and is
    // reported itself.
    constexpr int kEsc = 0x1B;
    constexpr int kUp = TerminalKeyDecoder::kKeyUp;
    constexpr int kDown = TerminalKeyDecoder::kKeyDown;
    const struct
    {
        const char* name;
        std::string bytes;
        std::vector<int> keys;
    } cases[] = {
        {"plain keys", "n( )", {'n', '(', ' ', ')'}},
        {"up", "\x1b[A", {kEsc, kUp}},
        {"down", "\x1b[B", {kEsc, kDown}},
        {"application mode", "\x1bOA\x1bOB", {kEsc, kUp, kEsc, kDown}},
        {"with modifiers", "\x1b[1;5A", {kEsc, kUp}},
        {"other arrows and keys are swallowed", "\x1b[C\x1b[5~x", {kEsc, kEsc, 'x'}},
        {"Esc and a key", "\x1bq", {kEsc, 'q'}},
        {"Esc twice, then an arrow", "\x1b\x1b[A", {kEsc, kEsc, kUp}},
        {"a control byte ends a broken sequence and counts", "\x1b[\n", {kEsc, '\n'}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
}

} // namespace
