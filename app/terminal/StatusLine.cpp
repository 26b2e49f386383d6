/*
 * Builds and draws the terminal radio's one-line status. format() puts the time, an optional
 * progress bar, the volume and the state into a line that fits the width, counting code points as
 * cells. The instance methods write that line in place by returning to the line's start and
 * erasing it. show() skips a redraw when nothing would change, and hide() and restore() let full
 * lines be printed above the status line.
 */
#include "app/terminal/StatusLine.h"

#include "base/TextUtils.h"
#include "base/TimeUtils.h"

#include <algorithm>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr const char* kFilledCell = "\u2588";
constexpr const char* kEmptyCell = "\u2591";

// Filled cells are elapsed over total, scaled to the cell count, with elapsed capped at total;
// 90000 of 180000 ms over 20 cells fills 10. An unknown or zero time leaves the bar empty.
std::string bar(const StatusLine::Fields& fields, int cells)
{
    int filled = 0;
    if (fields.totalMs > 0 && fields.elapsedMs > 0)
        filled = static_cast<int>(std::min(fields.elapsedMs, fields.totalMs) * cells / fields.totalMs);
    std::string text;
    for (int i = 0; i < cells; ++i)
        text += i < filled ? kFilledCell : kEmptyCell;
    return text;
}

// Two spaces before each part that has something to say.
std::string join(std::initializer_list<std::string> parts)
{
    std::string line;
    for (const std::string& part : parts) {
        if (!part.empty())
            line += "  " + part;
    }
    return line;
}

// Each code point counts as one terminal cell; wide and combining characters are not told apart.
std::size_t cellsOf(const std::string& text)
{
    return toCodePoints(text).size();
}

} // namespace

std::string StatusLine::formatTime(std::int64_t ms)
{
    return ms < 0 ? "-:--" : formatDuration(ms);
}

std::string StatusLine::format(const Fields& fields, int columns)
{
    const std::string time = formatTime(fields.elapsedMs) + " / " + formatTime(fields.totalMs);
    const std::string volume = "vol " + std::to_string(std::clamp(fields.volume, 0, 100)) + "%";
    const std::string state = fields.paused ? "paused" : stripControlCharacters(fields.note);
    // One column is held back so the line stops short of the last one; widths of 0 or 1 leave no
    // room at all.
    const std::size_t room = static_cast<std::size_t>(std::max(columns - 1, 0));

    // The bar gives way first, down to a few cells, then altogether; then the end of the line is cut.
    const std::size_t withoutBar = cellsOf(join({time, volume, state}));
    // The 2 is the separator that join() puts before the bar. With 80 columns the room is 79, and
    // 30 cells of other text would leave 47 for the bar, which is held to kBarCells.
    const std::size_t barRoom = room > withoutBar + 2 ? room - withoutBar - 2 : 0;
    const int barCells = static_cast<int>(std::min<std::size_t>(kBarCells, barRoom));
    std::string line = barCells >= kMinBarCells ? join({time, bar(fields, barCells), volume, state})
                                                : join({time, volume, state});
    std::u32string points = toCodePoints(line);
    // The line is cut by code points, so a multi-byte character is never split.
    if (points.size() > room) {
        points.resize(room);
        line = fromCodePoints(points);
    }
    return line;
}

int StatusLine::terminalColumns()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

void StatusLine::show(const std::string& text)
{
    // Unchanged text is skipped only while its drawn state matches, so the same text is drawn
    // again after hide(); draw() never marks empty text as drawn.
    if (!m_bEnabled || (text == m_strText && m_bDrawn == !text.empty()))
        return;
    m_strText = text;
    draw();
}

void StatusLine::hide()
{
    if (!m_bDrawn)
        return;
    // A carriage return followed by ESC [K erases the line from its start, so the next output
    // begins on a blank line.
    std::fputs("\r\033[K", stdout);
    std::fflush(stdout);
    m_bDrawn = false;
}

void StatusLine::restore()
{
    if (m_bEnabled && !m_bDrawn && !m_strText.empty())
        draw();
}

void StatusLine::draw()
{
    std::fputs("\r\033[K", stdout);
    std::fputs(m_strText.c_str(), stdout);
    std::fflush(stdout);
    m_bDrawn = !m_strText.empty();
}
