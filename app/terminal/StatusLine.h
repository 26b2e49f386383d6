#pragma once

#include <cstdint>
#include <string>

// The terminal radio's live line under the last track line: elapsed and total time, a progress bar,
// the volume, and "paused" (or what the player is doing, such as buffering). It is redrawn in place
// with a carriage return and only when its text changed; a disabled line (output that is not a
// terminal, or --no-status) writes nothing at all.
class StatusLine
{
public:
    struct Fields
    {
        std::int64_t elapsedMs = -1; // -1: not known
        std::int64_t totalMs = -1;
        int volume = 0; // percent
        bool paused = false;
        std::string note; // what the player is doing instead of playing; empty while it plays
    };

    static constexpr int kBarCells = 20;
    static constexpr int kMinBarCells = 5;

    // The line for a terminal of that many columns; it never reaches the last column, so the
    // terminal never wraps it.
    static std::string format(const Fields& fields, int columns);
    // "m:ss", or "h:mm:ss" from an hour on; "-:--" when not known.
    static std::string formatTime(std::int64_t ms);
    // The width of standard output's terminal, 80 when it cannot be asked.
    static int terminalColumns();

    explicit StatusLine(bool enabled) : m_bEnabled(enabled) {}
    bool enabled() const { return m_bEnabled; }

    // Shows text in place of what the line showed; empty text takes the line away.
    void show(const std::string& text);
    // Takes the line off the screen, so that a full line can be printed where it was; show() or
    // restore() puts it back.
    void hide();
    void restore();

private:
    void draw();

    const bool m_bEnabled;
    std::string m_strText;
    bool m_bDrawn = false;
};
