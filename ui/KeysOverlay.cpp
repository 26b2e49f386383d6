/*
 * Lays out and draws the key list. layout() measures the title and every entry with calc-rect text
 * calls and places entries from 0 at the top of the list. draw() shifts them by the scroll offset
 * into the body, clipped to it. The scroll limit is only known once a draw has measured the list,
 * so scroll() works within the last draw's result. show() replaces the entries and starts at the
 * top; hide() empties them, and that is what shown() tests.
 */
#include "ui/KeysOverlay.h"

#include <algorithm>

namespace {

constexpr unsigned kWrapped = platform::text::kLeft | platform::text::kWordBreak | platform::text::kNoPrefix;
constexpr int kInset = 8;
// Below this panel width the descriptions go under their keys.
constexpr int kSideBySideWidth = 400;
// Each arrow saying there is more is a triangle this wide.
constexpr int kArrowWidth = 9;

// The height of text wrapped to width, in whole lines.
int wrappedHeight(platform::Canvas& canvas, const std::string& text, int left, int top, int width,
                  const platform::Font& font, platform::Rect& placed)
{
    // The rect starts zero-high, so the calc-rect call only grows it to the wrapped height. right
    // is then restored to the full width, which the call may narrow, so later drawing wraps at the
    // same width.
    placed = {left, top, left + width, top};
    canvas.drawText(text, placed, kWrapped | platform::text::kCalcRect, KeysOverlay::kText, font);
    placed.right = left + width;
    return placed.height();
}

// A filled triangle pointing up or down, its point at (x, top) or (x, top + height).
void arrow(platform::Canvas& canvas, int x, int top, bool up, platform::Color color)
{
    // With kArrowWidth 9 there are 5 rows whose half-widths run 0 to 4, so the widest row spans
    // from x - 4 to x + 5. An up arrow draws its narrow row first.
    const int rows = kArrowWidth / 2 + 1;
    for (int row = 0; row < rows; ++row) {
        const int half = up ? row : rows - 1 - row;
        canvas.line(x - half, top + row, x + half + 1, top + row, color);
    }
}

} // namespace

int KeysOverlay::Layout::maxScroll() const
{
    if (lineHeight <= 0 || listHeight <= body.height())
        return 0;
    return (listHeight - body.height() + lineHeight - 1) / lineHeight;
}

void KeysOverlay::show(std::vector<KeyGuide::Entry> entries)
{
    m_entries = std::move(entries);
    m_iScroll = 0;
    // The limit stays 0 until the next draw measures the new list, so scroll() changes nothing
    // before then.
    m_iMaxScroll = 0;
}

platform::Rect KeysOverlay::rect(const platform::Rect& client) const
{
    if (!shown())
        return {};
    // The 16 px margin needs both sides wider than 320 px; otherwise the margin is 6 px.
    const int margin = client.width() > 320 && client.height() > 320 ? 16 : 6;
    return {client.left + margin, client.top + margin, client.right - margin, client.bottom - margin};
}

KeysOverlay::Layout KeysOverlay::layout(platform::Canvas& canvas, const platform::Rect& client,
                                        const platform::Font& font) const
{
    Layout result;
    result.panel = rect(client);
    if (result.panel.empty())
        return result;
    result.lineHeight = canvas.metrics(font).height;
    const int left = result.panel.left + kInset;
    // Text keeps clear of the arrows' column on the right.
    const int width = result.panel.width() - 2 * kInset - kArrowWidth - 2;
    // Measured with the longer of the two headings. The title's height, and so the body under it,
    // is then fixed before maxScroll(), which depends on the body, picks the heading draw() shows.
    wrappedHeight(canvas, "Keys (Up/Down scroll, any other key closes)", left, result.panel.top + 4, width,
                  font, result.title);
    // The body shows whole lines only, so no line is ever cut across.
    const int room = result.panel.bottom - 4 - (result.title.bottom + 4);
    // Example: room 205 at line height 20 gives 10 lines and a body 200 px high. It is at least
    // one line even when the panel is too short.
    const int lines = std::max(1, room / std::max(1, result.lineHeight));
    result.body = {left, result.title.bottom + 4, left + width,
                   result.title.bottom + 4 + lines * result.lineHeight};

    result.sideBySide = result.panel.width() >= kSideBySideWidth;
    int widestKeys = 0;
    for (const KeyGuide::Entry& entry : m_entries)
        widestKeys = std::max(widestKeys, canvas.textWidth(entry.keys, font));
    // Side by side, the key column is as wide as the widest keys but at most two fifths of the
    // text width. Stacked, keys take the whole width and descriptions sit under them, indented 12
    // px.
    const int keyWidth = result.sideBySide ? std::min(widestKeys, width * 2 / 5) : width;
    const int indent = result.sideBySide ? keyWidth + kInset : 12;
    int top = 0;
    for (const KeyGuide::Entry& entry : m_entries) {
        Placed placed;
        placed.top = top;
        const int keysHeight = wrappedHeight(canvas, entry.keys, 0, top, keyWidth, font, placed.keys);
        const int actionTop = result.sideBySide ? top : top + keysHeight;
        const int actionHeight =
            wrappedHeight(canvas, entry.action, indent, actionTop, width - indent, font, placed.action);
        // Side by side, an entry is as tall as the taller of its two columns.
        placed.bottom =
            result.sideBySide ? top + std::max(keysHeight, actionHeight) : actionTop + actionHeight;
        top = placed.bottom;
        result.entries.push_back(placed);
    }
    result.listHeight = top;
    return result;
}

bool KeysOverlay::scroll(int lines)
{
    // Example: with limit 3 and position 2, scroll(5) stops at 3; at 3 it returns false.
    const int next = std::clamp(m_iScroll + lines, 0, m_iMaxScroll);
    if (next == m_iScroll)
        return false;
    m_iScroll = next;
    return true;
}

void KeysOverlay::draw(platform::Canvas& canvas, const platform::Rect& client, const platform::Font& font)
{
    if (!shown())
        return;
    const Layout placed = layout(canvas, client, font);
    if (placed.panel.empty())
        return;
    m_iMaxScroll = placed.maxScroll();
    // A turn changes the layout and so the limit, so the kept position is pulled back inside the
    // new limit before anything is drawn.
    m_iScroll = std::min(m_iScroll, m_iMaxScroll);
    canvas.rectangle(placed.panel, kKeys, kPanel);
    platform::Rect title = placed.title;
    const std::string_view heading =
        m_iMaxScroll > 0 ? "Keys (Up/Down scroll, any other key closes)" : "Keys (any key closes)";
    canvas.drawText(heading, title, kWrapped, kText, font);

    const platform::Rect& body = placed.body;
    const int origin = body.top - m_iScroll * placed.lineHeight;
    canvas.setClip(body);
    for (std::size_t i = 0; i < placed.entries.size(); ++i) {
        const Placed& entry = placed.entries[i];
        // Entries wholly above or below the body are skipped; the clip cuts any that straddle its
        // edges.
        if (origin + entry.bottom <= body.top || origin + entry.top >= body.bottom)
            continue;
        platform::Rect keys{body.left + entry.keys.left, origin + entry.keys.top,
                            body.left + entry.keys.right, origin + entry.keys.bottom};
        canvas.drawText(m_entries[i].keys, keys, kWrapped, kKeys, font);
        platform::Rect action{body.left + entry.action.left, origin + entry.action.top,
                              body.left + entry.action.right, origin + entry.action.bottom};
        canvas.drawText(m_entries[i].action, action, kWrapped, kText, font);
    }
    canvas.resetClip();

    // The arrows sit in the column kept clear at the panel's right. The up arrow starts 4 px below
    // the top, and the down arrow starts one arrow height (5 rows) above the bottom inset.
    const int arrowX = placed.panel.right - kInset / 2 - kArrowWidth / 2 - 1;
    if (m_iScroll > 0)
        arrow(canvas, arrowX, placed.panel.top + 4, true, kKeys);
    if (m_iScroll < m_iMaxScroll)
        arrow(canvas, arrowX, placed.panel.bottom - 4 - (kArrowWidth / 2 + 1), false, kKeys);
}
