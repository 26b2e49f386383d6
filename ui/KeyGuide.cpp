/*
 * Builds key help from one constant table, whose rows tie keys and what they do to a screen index,
 * or to SCREEN_NONE for keys that work everywhere. forScreen() picks one screen's rows followed by
 * the everywhere rows. markdown() walks every screen index in order and writes one list line per
 * screen, taking headings from a separate name table indexed by screen.
 */
#include "ui/KeyGuide.h"

#include "ui/ScreenIndex.h"

namespace {

// keys and action point at string literals, so the table is built at compile time.
struct Row
{
    int screen; // SCREEN_NONE: every screen
    const char* keys;
    const char* action;
};

constexpr Row kRows[] = {
    {SCREEN_WARNING, "F2 / Enter", "continue"},
    {SCREEN_WARNING, "F1", "exit"},
    {SCREEN_LOGIN, "F1 / F2", "the soft keys shown under the page"},
    {SCREEN_LOGIN, "Tab / Shift+Tab", "next / previous field of a form"},
    {SCREEN_LOGIN, "Enter", "send the form, or the page's only soft key"},
    {SCREEN_LOGIN, "Esc", "back to the form (after a failure or on a slow sign-in)"},
    {SCREEN_STATIONS, "Up / Down", "choose a station"},
    {SCREEN_STATIONS, "Enter / Right", "play it (the first row: new station)"},
    {SCREEN_STATIONS, "F2", "menu: a digit picks an item, Esc closes it"},
    {SCREEN_STATIONS, "F1 / Esc / Left", "back to what plays"},
    {SCREEN_PLAYER, "Enter", "pause / resume"},
    {SCREEN_PLAYER, "F1 / F2", "thumbs down / thumbs up"},
    {SCREEN_PLAYER, "Left / Right", "earlier tracks; Right on the playing one skips it"},
    {SCREEN_PLAYER, "Down", "menu: a digit picks an item, Esc closes it"},
    {SCREEN_PLAYER, "Up / Esc", "the station list"},
    {SCREEN_PLAYER, "Q / P", "close the banner / open its page"},
    {SCREEN_SEARCH, "Enter / F2", "search for what is typed"},
    {SCREEN_SEARCH, "F1 / Esc", "back (after a failure: F1 retries)"},
    {SCREEN_DISAMBIGUATE, "Up / Down, Enter", "choose and play"},
    {SCREEN_DISAMBIGUATE, "Esc", "back"},
    {SCREEN_DISAMBIGUATE, "F1", "after a failure: retry"},
    {SCREEN_HELP, "Enter / F2", "sign off"},
    {SCREEN_HELP, "F1 / Esc / Left", "back"},
    {SCREEN_EXPLICIT, "Up / Down, Tab", "move between the choices and fields"},
    {SCREEN_EXPLICIT, "F2 / Enter, F1", "the soft keys shown under the page"},
    {SCREEN_STILL_LISTENING, "F2 / Enter", "keep listening"},
    {SCREEN_STILL_LISTENING, "F1", "exit"},
    {SCREEN_NONE, "+ / - or Ctrl+Up / Ctrl+Down", "volume"},
    {SCREEN_NONE, "Play/pause and next media keys", "pause and skip"},
    {SCREEN_NONE, "Ctrl+R", "turn the handset"},
    {SCREEN_NONE, "F10 / ?", "this list; Up / Down scroll it, other keys close it"},
};

// Indexed by screen number, so the order must follow the ScreenIndex numbering from 0 to
// SCREEN_COUNT - 1; markdown() reads it only below SCREEN_COUNT.
constexpr const char* kScreenNames[SCREEN_COUNT] = {"Data-charges warning",
                                                    "Sign-in",
                                                    "Station list",
                                                    "Player",
                                                    "Search",
                                                    "Search results",
                                                    "About",
                                                    "Explicit-content filter",
                                                    "Still listening?"};

} // namespace

std::vector<KeyGuide::Entry> KeyGuide::forScreen(int screenIndex)
{
    // Two passes put a screen's own rows before the everywhere rows, whatever their places in the
    // table, and keep table order within each group. For SCREEN_HELP this gives its 2 rows, then
    // the 4 everywhere rows.
    std::vector<Entry> entries;
    for (const Row& row : kRows) {
        if (row.screen == screenIndex)
            entries.push_back({row.keys, row.action});
    }
    for (const Row& row : kRows) {
        if (row.screen == SCREEN_NONE)
            entries.push_back({row.keys, row.action});
    }
    return entries;
}

std::string KeyGuide::markdown()
{
    std::string text;
    // SCREEN_NONE follows the last screen: the keys of every screen come last.
    for (int screen = 0; screen <= SCREEN_NONE; ++screen) {
        // An index at or past SCREEN_COUNT has no entry in kScreenNames, so the SCREEN_NONE line
        // is headed "Everywhere".
        text += std::string("- ") + (screen < SCREEN_COUNT ? kScreenNames[screen] : "Everywhere") + ":";
        // The first entry follows the colon after a space and each later one after "; ", giving
        // for example "- About: Enter / F2 — sign off; F1 / Esc / Left — back."
        const char* separator = " ";
        for (const Row& row : kRows) {
            if (row.screen != screen)
                continue;
            text += separator + std::string(row.keys) + " — " + row.action;
            separator = "; ";
        }
        text += ".\n";
    }
    return text;
}
