#pragma once

#include <string>
#include <vector>

// What each desktop key does, screen by screen: the one table that both the window's keys overlay
// (F10, or ? outside a text field) and the README's key list are made from.
class KeyGuide
{
public:
    struct Entry
    {
        std::string keys;
        std::string action;
    };

    // The keys of the screen with that index (ScreenIndex), then the keys that work everywhere.
    static std::vector<Entry> forScreen(int screenIndex);
    // The whole table as the README's Markdown list, one section a screen.
    static std::string markdown();
};
