/*
 * Paints the station screen into the back buffer and presents it. A repaint of just the marquee or
 * menu rectangle redraws that part alone; any other repaint draws the whole screen for the current
 * state. layOut sets the list rectangles used by the drawing steps and by handleTap, and
 * drawStationList records each drawn row and may move the first row so the highlight stays in
 * view.
 */
#include "base/TextUtils.h"
#include "platform/Image.h"
#include "session/VelmaraPhone.h"
#include "ui/ImageIds.h"
#include "ui/ImageStore.h"
#include "ui/NavPad.h"
#include "ui/Shell.h"
#include "ui/StationScreen.h"

#include <algorithm>

namespace {

constexpr platform::Color kSeparator{116, 116, 116};
constexpr unsigned kOneLine =
    platform::text::kVCenter | platform::text::kSingleLine | platform::text::kNoPrefix;
constexpr int kSideInset = 13;
constexpr int kMenuWidthLarge = 380;
constexpr int kMenuWidthSmall = 220;
constexpr std::uint8_t kDimAlpha = 128;

} // namespace

void StationScreen::paint(const platform::Rect& rect)
{
    platform::Canvas& canvas = this->canvas();
    // A repaint limited to the marquee or menu rectangle skips the rest of the screen.
    if (m_marquee.running() && rect == m_marquee.rect()) {
        m_marquee.draw(canvas, m_font);
        m_shell.present(rect);
        return;
    }
    if (m_state == STATE_MENU && rect == m_menu.rect()) {
        drawMenu();
        m_shell.present(rect);
        return;
    }
    // Anything else draws the whole screen, so the whole window is brought up to date.
    const platform::Rect client = m_shell.clientRect();
    drawBackground(client);
    drawHeader(client);
    switch (m_state) {
    case STATE_LIST:
        layOut(client);
        drawCreateRow();
        drawStationList();
        finishPaint(client, true);
        return;
    // The list is drawn under the menu and darkened so the menu stands out.
    case STATE_MENU:
        layOut(client);
        drawCreateRow();
        drawStationList();
        dimBackBuffer();
        drawMenu();
        break;
    case STATE_DELETING:
    case STATE_RENAMING:
        dimBackBuffer();
        drawConnecting(client);
        break;
    // Only background and header are drawn; the rename dialog covers the rest.
    case STATE_RENAME:
    case STATE_NONE:
        break;
    default:
        drawMessage(client, m_strMessage);
        break;
    }
    finishPaint(client);
}

void StationScreen::layOut(const platform::Rect& rect)
{
    // Rows are two pixels taller than a text line: a 16-pixel line gives 18-pixel rows.
    const int rowHeight = m_iLineHeight + 2;
    const int padHeight = m_shell.navPad().height(m_shell.isLargeScreen());
    // The list area runs from just below the header to 3 pixels above the nav pad, inset 13 pixels
    // on each side for the rows.
    m_listArea = {rect.left, getHeaderHeight() + 1, rect.right, rect.bottom - padHeight - 3};
    m_createRow = {m_listArea.left + kSideInset, m_listArea.top, m_listArea.right - kSideInset,
                   m_listArea.top + rowHeight};
    m_stationList = {m_listArea.left + kSideInset, m_createRow.bottom + 4, m_listArea.right - kSideInset,
                     m_listArea.bottom - 3};
}

void StationScreen::drawCreateRow()
{
    platform::Canvas& canvas = this->canvas();
    const bool highlighted = m_iSelected == kCreateRow;
    if (highlighted)
        canvas.roundRect(m_createRow, 3, 3, kSeparator, kOrange);
    const platform::Color color = highlighted ? kBlack : kWhite;
    platform::Rect left = m_createRow;
    canvas.drawText(" Create a New Station...", left, platform::text::kLeft | kOneLine, color, m_font);
    platform::Rect right = m_createRow;
    canvas.drawText("CREATE ", right, platform::text::kRight | kOneLine, color, m_font);
    // The separator line runs 2 pixels below the create row.
    const int y = m_createRow.bottom + 2;
    canvas.line(m_createRow.left, y, m_createRow.right, y, kSeparator);
}

void StationScreen::drawStationList()
{
    const int rowHeight = m_iLineHeight + 2;
    const int count = stationCount();
    const int height = std::max(0, m_stationList.height());
    // Leftover height is split above and below the rows to centre them: a height of 100 with
    // 18-pixel rows gives 5 rows and a 5-pixel top gap.
    m_iVisibleRows = height / rowHeight;
    const int rowsTop = m_stationList.top + (height % rowHeight) / 2;
    // Scrolls so the highlight is on screen, then pulls back so no blank rows show at the end when
    // stations fill the space.
    if (m_iSelected >= m_iFirstRow + m_iVisibleRows)
        m_iFirstRow = m_iSelected - m_iVisibleRows + 1;
    if (count - m_iFirstRow < m_iVisibleRows)
        m_iFirstRow = std::max(0, count - m_iVisibleRows);
    // After a deletion the highlight can sit just above the first row shown.
    if (m_iSelected >= 0 && m_iSelected < m_iFirstRow)
        m_iFirstRow = m_iSelected;
    m_bListScrollable = count > m_iVisibleRows;
    if (m_bListScrollable) {
        // An 8-pixel scroll bar is drawn at the right edge only when some stations are off screen.
        drawScrollBar({m_listArea.right - 10, m_stationList.top, m_listArea.right - 2, m_stationList.bottom},
                      count, m_iFirstRow, m_iVisibleRows);
    }
    // Rows from the last paint are cleared so handleTap and stationRow see only the rows drawn
    // now.
    m_aStationRows.fill(platform::Rect{});
    for (int row = 0; row < m_iVisibleRows && m_iFirstRow + row < count; ++row) {
        const int index = m_iFirstRow + row;
        const int top = rowsTop + row * rowHeight;
        const platform::Rect band{m_stationList.left, top, m_stationList.right, top + rowHeight};
        m_aStationRows[static_cast<std::size_t>(index)] = band;
        drawStationRow(index, band);
    }
    const int y = m_stationList.bottom + 2;
    this->canvas().line(m_stationList.left, y, m_stationList.right, y, kSeparator);
}

void StationScreen::drawStationRow(int index, const platform::Rect& row)
{
    platform::Canvas& canvas = this->canvas();
    VelmaraPhone& phone = m_shell.phone();
    const VelmaraStation* station = phone.stationAt(index);
    const bool highlighted = index == m_iSelected;
    const platform::Color color = highlighted ? kBlack : kWhite;
    canvas.fillRect(row, highlighted ? kOrange : kBlue);

    const char* label = station == phone.m_pCurrentStation ? " NOW PLAYING " : " PLAY ";
    const int labelWidth = canvas.textWidth(label, m_font);
    // The label is right-aligned by measuring its width, and the name gets the rest of the row up
    // to one pixel before it.
    platform::Rect labelRect{row.right - labelWidth, row.top, row.right, row.bottom};
    canvas.drawText(label, labelRect, platform::text::kLeft | kOneLine, color, m_font);

    const std::u32string name = toCodePoints(station->stationName);
    const std::string text =
        " " + fromCodePoints(std::u32string_view(name).substr(0, StationScreen::kMaxNameLength));
    platform::Rect nameRect{row.left, row.top, labelRect.left - 1, row.bottom};
    // Only the highlight in the plain list gets a marquee; under the menu it is drawn as static
    // text.
    if (highlighted && m_state == STATE_LIST) {
        const int textWidth = canvas.textWidth(text, m_font);
        // The row moved or the name changed under a running marquee: it starts over on the new one.
        if (m_marquee.running() && (m_marquee.rect() != nameRect || m_marquee.text() != text))
            stopMarquee();
        if (textWidth > nameRect.width())
            startMarquee(text, nameRect, textWidth);
    }
    if (highlighted && m_marquee.running())
        m_marquee.draw(canvas, m_font);
    else
        // A name too long for its row ends in an ellipsis rather than mid-letter against the label.
        canvas.drawText(text, nameRect, platform::text::kLeft | kOneLine | platform::text::kEndEllipsis,
                        color, m_font);
}

void StationScreen::drawMenu()
{
    const platform::Rect client = m_shell.clientRect();
    const int width = m_shell.isLargeScreen() ? kMenuWidthLarge : kMenuWidthSmall;
    const int height = m_menu.heightFor(m_menu.itemCount(), m_font);
    const int left = client.left + (client.width() - width) / 2;
    const int top = client.top + (client.height() - height) / 2;
    m_menu.draw(canvas(), {left, top, left + width, top + height}, m_font);
}

void StationScreen::dimBackBuffer()
{
    platform::Canvas& canvas = this->canvas();
    // The blank image is blended over the whole canvas at alpha 128; without it nothing is
    // darkened.
    if (const platform::Image* dark = m_shell.images().get(IMG_BLANK))
        canvas.blendImage(*dark, {0, 0, canvas.width(), canvas.height()}, kDimAlpha);
}
