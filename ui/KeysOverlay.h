#pragma once

#include "platform/Canvas.h"
#include "ui/KeyGuide.h"

#include <vector>

// The list of keys of the current screen, drawn over it until a key closes it: a dark panel with
// the keys in orange and what they do in white. Wide panels put the two side by side; narrow ones
// put each description under its key. Both wrap rather than cut, and a list longer than the panel
// scrolls by whole lines, with arrows at the edge that has more.
class KeysOverlay
{
public:
    static constexpr platform::Color kPanel{34, 34, 34};
    static constexpr platform::Color kKeys{255, 153, 0};
    static constexpr platform::Color kText{255, 255, 255};

    // One entry placed in the list, in pixels from the top of the whole (unscrolled) list.
    struct Placed
    {
        platform::Rect keys;
        platform::Rect action;
        int top = 0;
        int bottom = 0;
    };

    // Where everything goes for one client area: the panel, its title and the window onto the list.
    struct Layout
    {
        platform::Rect panel;
        platform::Rect title;
        platform::Rect body;
        int lineHeight = 0;
        bool sideBySide = false;
        std::vector<Placed> entries;
        int listHeight = 0;
        // The most lines the list can be scrolled down.
        int maxScroll() const;
    };

    void show(std::vector<KeyGuide::Entry> entries);
    void hide() { m_entries.clear(); }
    bool shown() const { return !m_entries.empty(); }
    const std::vector<KeyGuide::Entry>& entries() const { return m_entries; }

    // The panel: the client area less a margin.
    platform::Rect rect(const platform::Rect& client) const;
    Layout layout(platform::Canvas& canvas, const platform::Rect& client, const platform::Font& font) const;
    // Moves the list by lines (negative: up) within what the last draw had; false when it cannot.
    bool scroll(int lines);
    int scrolled() const { return m_iScroll; }
    int maxScroll() const { return m_iMaxScroll; }
    // Keeps the scroll within the list as laid out now (after a turn) and draws.
    void draw(platform::Canvas& canvas, const platform::Rect& client, const platform::Font& font);

private:
    std::vector<KeyGuide::Entry> m_entries;
    int m_iScroll = 0;
    int m_iMaxScroll = 0;
};
