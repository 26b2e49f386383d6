#pragma once

// The nine screens, by the index the shell keeps them under.
enum ScreenIndex : int
{
    SCREEN_WARNING = 0,
    SCREEN_LOGIN = 1,
    SCREEN_STATIONS = 2,
    SCREEN_PLAYER = 3,
    SCREEN_SEARCH = 4,
    SCREEN_DISAMBIGUATE = 5,
    SCREEN_HELP = 6,
    SCREEN_EXPLICIT = 7,
    SCREEN_STILL_LISTENING = 8,
    SCREEN_COUNT = 9,
    SCREEN_NONE = 9,
};
