#pragma once

#include "platform/Canvas.h"

#include <string>

// A line of text too wide for its rectangle, scrolled sideways: a pause, a scroll to the text's
// end, a pause, and over again. It knows nothing of timers; its owner ticks it and repaints its
// rectangle when a tick says so.
class Marquee
{
public:
    enum Phase : int
    {
        PHASE_OFF = 0,
        PHASE_PAUSE_BEFORE = 1,
        PHASE_SCROLLING = 2,
        PHASE_PAUSE_AFTER = 3,
    };
    // Ticks of each pause, and pixels a tick moves the text.
    static constexpr int kPauseTicks = 11;
    static constexpr int kStep = 3;
    // How far inside the rectangle's right edge the text's end comes to rest.
    static constexpr int kEndInset = 5;

    // Only when off: keeps a copy of the text, its rectangle and its measured width.
    void start(const std::string& text, const platform::Rect& rect, int textWidth);
    void stop();
    // One timer tick; true when the rectangle is to be repainted.
    bool tick();
    // The rectangle in orange with the text in black at the current offset, clipped to it.
    void draw(platform::Canvas& canvas, const platform::Font& font) const;

    bool running() const { return m_phase != PHASE_OFF; }
    Phase phase() const { return m_phase; }
    int offset() const { return m_iOffset; }
    const platform::Rect& rect() const { return m_rect; }
    const std::string& text() const { return m_strText; }

private:
    std::string m_strText;
    platform::Rect m_rect{-1, -1, -1, -1};
    int m_iTextWidth = 0;
    int m_iOffset = 0;
    int m_iTicks = 0;
    Phase m_phase = PHASE_OFF;
};
