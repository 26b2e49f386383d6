/*
 * Gives every screen its default hooks and shared drawing. Most virtual hooks do nothing or return
 * false or 0, so a screen overrides only what it uses. A tap is decoded into coordinates and
 * turned into a key press through the nav pad or the soft keys, and that key reaches the screen's
 * own handleKey. Message text goes through drawMessage into wrapText, which fills m_lines.
 * drawMessage then sets the page size and scrollability that scrollText and the scroll bar depend
 * on. finishPaint ends each paint by drawing the overlays and presenting.
 */
#include "ui/Screen.h"

#include "base/DebugLog.h"
#include "base/KeyCodes.h"
#include "base/MessageTable.h"
#include "base/TextUtils.h"
#include "platform/Image.h"
#include "ui/ImageIds.h"
#include "ui/ImageStore.h"
#include "ui/NavPad.h"
#include "ui/Shell.h"
#include "ui/SoftKeyBar.h"

#include <algorithm>

Screen::Screen(Shell& shell) : m_shell(shell)
{
    // The real line height comes from the font metrics and replaces the default of 15. It sets the
    // message line spacing and the busy box's text band.
    m_iLineHeight = shell.canvas().metrics(m_font).height;
}

Screen::~Screen() = default;

platform::Canvas& Screen::canvas()
{
    return m_shell.canvas();
}

bool Screen::handleKey(std::uintptr_t)
{
    return false;
}

bool Screen::handleTap(std::uintptr_t, std::intptr_t lParam)
{
    // The 16-bit fields are masked without sign extension, so each coordinate is in the range 0 to
    // 65535.
    const int x = static_cast<int>(lParam & 0xFFFF);
    const int y = static_cast<int>((lParam >> 16) & 0xFFFF);
    if (handleNavPadTap(x, y))
        return true;
    return handleSoftKeyTap(x, y);
}

std::intptr_t Screen::handleMessage(std::uint32_t, std::uintptr_t, std::intptr_t)
{
    return 0;
}

bool Screen::handleSoftKeyTap(int x, int y)
{
    const int padWidth = m_shell.navPad().width(m_shell.isLargeScreen());
    if (m_shell.softKeys().hitLeft(x, y, m_shell.clientRect(), padWidth))
        return handleKey(VK_F1), true;
    if (m_shell.softKeys().hitRight(x, y, m_shell.clientRect(), padWidth))
        return handleKey(VK_F2), true;
    return false;
}

bool Screen::handleNavPadTap(int x, int y)
{
    // The table is indexed by the zone value. A tap inside the pad that hits no zone (ZONE_NONE)
    // is consumed without sending a key.
    static constexpr std::uintptr_t kZoneKeys[5] = {VK_UP, VK_LEFT, VK_RETURN, VK_RIGHT, VK_DOWN};
    const NavPad::Zone zone = m_shell.navPad().hitTest(x, y);
    if (zone == NavPad::ZONE_OUTSIDE)
        return false;
    if (zone != NavPad::ZONE_NONE)
        handleKey(kZoneKeys[zone]);
    return true;
}

platform::Dialog::Colors Screen::dialogColors() const
{
    return {};
}

void Screen::paint(const platform::Rect&)
{
}

void Screen::activate()
{
}

void Screen::deactivate()
{
}

void Screen::handleResize()
{
}

void Screen::scrollText(int direction)
{
    const int lines = static_cast<int>(m_lines.size());
    if (direction == kScrollDown) {
        // Scrolling wraps around. With 12 lines and 5 per page the first line runs from 0 to 7:
        // down from 7 goes back to 0, and up from 0 goes to 7.
        if (++m_iFirstLine > lines - m_iLinesPerPage)
            m_iFirstLine = 0;
    } else if (direction == kScrollUp) {
        if (--m_iFirstLine < 0)
            m_iFirstLine = lines - m_iLinesPerPage;
    }
}

void Screen::drawBackground(const platform::Rect& rect)
{
    canvas().fillRect(rect, kBlue);
}

void Screen::drawHeader(const platform::Rect&)
{
}

void Screen::drawConnecting(const platform::Rect& rect)
{
    // The box is 300 by 100 on screens wider and taller than 320, and 180 by 80 otherwise. It is
    // centred in rect.
    const bool large = m_shell.screenWidth() > 320 && m_shell.screenHeight() > 320;
    const int boxWidth = large ? 300 : 180;
    const int boxHeight = large ? 100 : 80;
    const int left = rect.left + rect.width() / 2 - boxWidth / 2;
    const int top = rect.top + rect.height() / 2 - boxHeight / 2;
    const platform::Rect box{left, top, left + boxWidth, top + boxHeight};
    canvas().fillRect(box, kWhite);
    // A 2-pixel white margin is left inside the box before the border is drawn.
    const platform::Rect bordered{box.left + 2, box.top + 2, box.right - 2, box.bottom - 2};
    canvas().rectangle(bordered, kBorder, kWhite);
    if (const platform::Image* logo = m_shell.images().get(IMG_LOGO))
        canvas().drawImage(*logo, bordered.left + (bordered.width() - logo->width()) / 2, bordered.top + 20);
    // The text band sits one line height plus 12 pixels above the bordered box's bottom and ends 6
    // pixels above it, below the logo.
    platform::Rect band{bordered.left + 2, bordered.bottom - m_iLineHeight - 12, bordered.right - 2,
                        bordered.bottom - 6};
    canvas().drawText("Connecting...", band,
                      platform::text::kCenter | platform::text::kVCenter | platform::text::kSingleLine |
                          platform::text::kNoPrefix,
                      kBlue, m_font);
}

void Screen::wrapText(const std::string& text, const platform::Rect& rect)
{
    m_lines.clear();
    // Wrapping works on code points, so a multi-byte character is never split across lines.
    const std::u32string chars = toCodePoints(text);
    const std::size_t n = chars.size();
    const int width = rect.width();
    std::size_t start = 0;
    while (start < n) {
        // The advance goes on while the characters so far are narrower than the line: it stops
        // one past the last that fits, at the end, or before a line feed.
        const std::size_t lineFeed = chars.find(U'\n', start);
        const int fit =
            canvas().fitCharacters(std::u32string_view(chars).substr(start), width - 1, m_font, nullptr);
        std::size_t cursor = std::min(start + static_cast<std::size_t>(fit) + 1, n);
        if (lineFeed != std::u32string::npos && lineFeed < cursor)
            cursor = lineFeed;
        if (cursor < n && chars[cursor] != U'\n') {
            // The index now holds the first character that does not fit, and the search walks back
            // to the space nearest it. For example, in "hello world again" with fit 10, the index
            // is 10 ('d'), the space at 5 is found, and the line is "hello " with the next one
            // starting at "world". With no space, the break falls right after the characters that
            // fit.
            --cursor;
            for (std::size_t i = cursor; i > start; --i) {
                if (chars[i] == U' ') {
                    cursor = i + 1;
                    break;
                }
            }
            // A line narrower than one character still takes one, so that wrapping ends.
            if (cursor <= start)
                cursor = start + 1;
        }
        m_lines.push_back(fromCodePoints(std::u32string_view(chars).substr(start, cursor - start)));
        // The line feed itself is skipped, so "a\n\nb" gives the lines "a", "" and "b".
        if (cursor < n && chars[cursor] == U'\n')
            ++cursor;
        start = cursor;
    }
}

void Screen::drawMessage(const platform::Rect& rect, const std::string& text)
{
    const int padHeight = m_shell.navPad().height(m_shell.isLargeScreen());
    const platform::Rect area{kMarginLeft, getHeaderHeight() + kMarginTop, rect.right - kMarginRight,
                              rect.bottom - padHeight - kMarginBottom};
    wrapText(text, area);
    const int lines = static_cast<int>(m_lines.size());
    // The page size is the area height divided by the line height, rounded down. It is 0 when the
    // line height is 0, which also avoids a division by zero.
    m_iLinesPerPage = m_iLineHeight > 0 ? std::max(0, area.height()) / m_iLineHeight : 0;
    m_bScrollable = lines > m_iLinesPerPage;
    for (int i = m_iFirstLine; i < m_iFirstLine + m_iLinesPerPage && i < lines; ++i) {
        if (i < 0)
            continue;
        std::string& line = m_lines[static_cast<std::size_t>(i)];
        const std::size_t firstVisible = line.find_first_not_of(' ');
        // Leading spaces are stripped from the stored line itself, so the trimmed text stays in
        // m_lines after drawing.
        if (firstVisible != 0)
            line = firstVisible == std::string::npos ? std::string() : line.substr(firstVisible);
        const int top = area.top + (i - m_iFirstLine) * m_iLineHeight;
        platform::Rect band{area.left, top, area.right, top + m_iLineHeight};
        canvas().drawText(line, band,
                          platform::text::kLeft | platform::text::kSingleLine | platform::text::kNoPrefix,
                          kWhite, m_font);
    }
    if (m_bScrollable) {
        // The bar is 10 pixels wide, ends 3 pixels in from the right edge and spans the text
        // area's height. The rectangle is kept in m_scrollBar.
        m_scrollBar = {rect.right - 3 - 10, area.top, rect.right - 3, area.bottom};
        drawScrollBar(m_scrollBar, lines, m_iFirstLine, m_iLinesPerPage);
    }
}

void Screen::drawScrollBar(const platform::Rect& rect, int total, int first, int visible)
{
    canvas().fillRect(rect, kBlue);
    canvas().fillRect({rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1}, kScrollTrack);
    const int length = rect.height() - 4;
    // With no lines, only the empty track is drawn and m_thumb keeps its old value; returning here
    // also avoids dividing by zero.
    if (total <= 0)
        return;
    m_thumb.left = rect.left + 2;
    m_thumb.right = rect.right - 2;
    // For example, a 104-pixel bar gives a length of 100. With 20 lines, the first shown at 5 and
    // 10 visible, the thumb starts 25 pixels into the track and is 50 high.
    m_thumb.top = rect.top + 2 + first * length / total;
    m_thumb.bottom = m_thumb.top + visible * length / total;
    canvas().fillRect(m_thumb, kBlue);
}

void Screen::drawProgressBar(const platform::Rect& rect, int percent)
{
    percent = std::clamp(percent, 0, 100);
    canvas().fillRect(rect, kBlue);
    canvas().fillRect({rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1}, kScrollTrack);
    const int left = rect.left + 2;
    // The fill width is the inner width times percent divided by 100. For example, a 104-pixel bar
    // at 37% fills 37 pixels.
    canvas().fillRect({left, rect.top + 2, left + (rect.width() - 4) * percent / 100, rect.bottom - 2},
                      kBlue);
}

int Screen::getHeaderHeight() const
{
    return 0;
}

void Screen::showDialog(int templateId)
{
    // The old dialog is closed and the text-entry flag cleared before any new dialog is made, so a
    // negative id leaves no dialog and the flag off.
    if (m_pDialog) {
        m_pDialog.reset();
        m_shell.setTextEntryActive(false);
    }
    if (templateId < 0)
        return;
    m_pDialog = m_shell.createDialog(templateId);
    // createDialog can return null for an unknown id, which leaves the screen with no dialog.
    if (m_pDialog)
        m_pDialog->setColors(dialogColors());
}

void Screen::placeTextEntryDialog()
{
    if (!m_pDialog)
        return;
    const platform::Rect box = m_pDialog->rect();
    // room is the height left above the soft-key bar. Half of it, clamped to the range 0 to
    // kMarginTop, becomes the top: a room of 100 gives 50, clamped to 20. The left edge is centred
    // but never negative.
    const int room = m_shell.screenHeight() - SoftKeyBar::kHeight - box.height();
    m_pDialog->moveTo(std::max(0, (m_shell.screenWidth() - box.width()) / 2),
                      std::clamp(room / 2, 0, kMarginTop));
}

void Screen::useHandsetEditKeys()
{
    if (m_pDialog) {
        m_pDialog->setKeyAdapter([](int, std::uint32_t, std::uintptr_t key) {
            // Left and Escape are both mapped to Back, and every other key passes through
            // unchanged.
            return key == VK_LEFT || key == VK_ESCAPE ? VK_BACK : key;
        });
    }
}

void Screen::setMessage(int messageId)
{
    m_strMessage = m_shell.messages().text(messageId);
}

bool Screen::isPointInRect(int x, int y, const platform::Rect& rect)
{
    // All four edges are inclusive, so a point on the right or bottom edge counts as inside.
    return x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
}

void Screen::drawLabel(const platform::Rect& rect, const std::string& text, bool highlighted)
{
    platform::Rect band = rect;
    // Nothing is drawn under an unhighlighted label, so it shows over whatever is already there.
    if (highlighted)
        canvas().fillRect(rect, kOrange);
    canvas().drawText(text, band,
                      platform::text::kLeft | platform::text::kVCenter | platform::text::kSingleLine |
                          platform::text::kNoPrefix,
                      highlighted ? kBlack : kWhite, m_font);
}

void Screen::finishPaint(const platform::Rect& rect, bool withNavPad)
{
    const bool large = m_shell.isLargeScreen();
    // The dialog is drawn after the soft keys and the pad so it covers them. Only rect is then
    // copied to the window.
    m_shell.softKeys().draw(canvas(), m_shell.clientRect(), m_shell.navPad().width(large));
    if (withNavPad)
        m_shell.navPad().draw(canvas(), m_shell.clientRect(), large);
    if (m_pDialog)
        m_pDialog->draw(canvas(), m_font);
    m_shell.present(rect);
}
