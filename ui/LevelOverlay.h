#pragma once

#include "platform/Canvas.h"

// The volume level, shown for a moment over whatever screen is up after the listener changes it: a
// dark box in the middle of the screen with "Volume n%" and a bar. It draws into the back buffer
// over the screen's own drawing; the window client repaints the screen when it goes.
class LevelOverlay
{
public:
    static constexpr platform::Color kBox{34, 34, 34};
    static constexpr platform::Color kBar{255, 153, 0};
    static constexpr platform::Color kTrack{85, 85, 85};
    static constexpr platform::Color kText{255, 255, 255};

    // level: 0..100. Shown until hide().
    void show(int level);
    void hide() { m_bShown = false; }
    bool shown() const { return m_bShown; }
    int level() const { return m_iLevel; }

    // Where the box goes on a screen of that size (empty while hidden).
    platform::Rect rect(const platform::Rect& client) const;
    void draw(platform::Canvas& canvas, const platform::Rect& client, const platform::Font& font) const;

private:
    bool m_bShown = false;
    int m_iLevel = 0;
};
