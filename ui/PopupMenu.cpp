/*
 * Keeps up to kMaxItems menu entries, separators included, with a highlight that addItem and
 * moveHighlight keep on enabled items where one exists. draw lays the items out from the top,
 * stores the menu's rectangle and each item's hit rectangle and registers the menu as partial area
 * 0; handleTap relies on the rectangles of the last draw. Keys and taps move the highlight, and
 * activate posts UM_WIDGET_COMMAND with the chosen command for the owning screen to act on.
 */
#include "ui/PopupMenu.h"

#include "base/KeyCodes.h"
#include "base/Messages.h"
#include "ui/Shell.h"

#include <chrono>
#include <thread>

namespace {

constexpr platform::Color kBody{51, 102, 153};
constexpr platform::Color kOrange{255, 153, 0};
constexpr platform::Color kBlack{0, 0, 0};
constexpr platform::Color kGrey{128, 128, 128};
constexpr platform::Color kWhite{255, 255, 255};

bool inside(const platform::Rect& r, int x, int y)
{
    // Edges count as inside, unlike the player's overlap test.
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

} // namespace

PopupMenu::PopupMenu(Shell& shell) : m_shell(shell)
{
}

void PopupMenu::addItem(const std::optional<std::string>& text, int command, bool enabled)
{
    if (itemCount() >= kMaxItems)
        return;
    Item item;
    item.text = text;
    // A separator carries command -1 and is never enabled.
    item.command = text ? command : -1;
    item.enabled = text && enabled;
    m_items.push_back(std::move(item));
    // The highlight always rests on an item that can be chosen.
    if (m_iHighlighted < itemCount() && !m_items[static_cast<std::size_t>(m_iHighlighted)].enabled) {
        for (int i = 0; i < itemCount(); ++i) {
            if (m_items[static_cast<std::size_t>(i)].enabled) {
                m_iHighlighted = i;
                break;
            }
        }
    }
}

void PopupMenu::clear()
{
    m_items.clear();
    m_iHighlighted = 0;
}

int PopupMenu::heightFor(int count, const platform::Font& font) const
{
    // Each row is the cell height plus 2, and 4 more pixels frame the list: five items at cell
    // height 16 give 94.
    return count * (font.cellHeight + 2) + 4;
}

void PopupMenu::draw(platform::Canvas& canvas, const platform::Rect& rect, const platform::Font& font)
{
    m_rect = rect;
    m_shell.setPartialRect(0, rect);
    const int itemHeight = font.cellHeight + 2;
    const bool large = m_shell.isLargeScreen();
    // A one-pixel orange border is painted just outside the given rectangle.
    canvas.fillRect({rect.left - 1, rect.top - 1, rect.right + 1, rect.bottom + 1}, kOrange);
    canvas.fillRect(rect, kBody);
    int number = 0;
    int top = rect.top + 2;
    for (int i = 0; i < itemCount(); ++i, top += itemHeight) {
        Item& item = m_items[static_cast<std::size_t>(i)];
        platform::Rect band{rect.left + 2, top, rect.right - 2, top + itemHeight};
        if (!item.text) {
            const int middle = band.top + itemHeight / 2;
            canvas.line(band.left + 10, middle, band.right - 10, middle, kGrey);
            item.hit = {-1, -1, -1, -1};
            continue;
        }
        // Numbers count text items only, matching the digit lookup in handleKey.
        ++number;
        // Disabled items get an off-screen hit rectangle so taps pass over them.
        item.hit = item.enabled ? band : platform::Rect{-1, -1, -1, -1};
        platform::Color color = item.enabled ? kWhite : kGrey;
        if (i == m_iHighlighted && item.enabled) {
            platform::Rect round = band;
            if (large)
                round.bottom += 1;
            canvas.roundRect(round, large ? 10 : 3, large ? 10 : 3, kBlack, kOrange);
            color = kBlack;
        }
        platform::Rect textRect = band;
        canvas.drawText(" " + std::to_string(number) + ". " + *item.text, textRect,
                        platform::text::kLeft | platform::text::kVCenter | platform::text::kSingleLine |
                            platform::text::kNoPrefix,
                        color, font);
    }
}

void PopupMenu::moveHighlight(int step)
{
    const int count = itemCount();
    // Moves at most count steps with wraparound; adding count keeps the remainder non-negative for
    // a step of -1. With no enabled item the highlight stays put.
    for (int tries = 0, at = m_iHighlighted; tries < count; ++tries) {
        at = (at + step + count) % count;
        if (m_items[static_cast<std::size_t>(at)].enabled) {
            m_iHighlighted = at;
            return;
        }
    }
}

bool PopupMenu::handleKey(std::uintptr_t key)
{
    if (key == VK_UP || key == VK_DOWN) {
        if (itemCount() > 0)
            moveHighlight(key == VK_UP ? -1 : 1);
    } else if (key == VK_RETURN || key == VK_F2) {
        activate();
    } else if (key >= '1' && key <= '9') {
        // The n-th text item: separators are not counted.
        int wanted = static_cast<int>(key - '0');
        for (int i = 0; i < itemCount(); ++i) {
            const Item& item = m_items[static_cast<std::size_t>(i)];
            if (!item.text)
                continue;
            if (--wanted == 0) {
                if (item.enabled) {
                    m_iHighlighted = i;
                    activate();
                }
                break;
            }
        }
    }
    // Every key is consumed and repaints the menu, even one it does not act on.
    m_shell.invalidate(m_rect);
    return true;
}

bool PopupMenu::handleTap(std::uintptr_t, std::intptr_t lParam)
{
    // The tap's x is in the low 16 bits of lParam and y in the next 16, both read as unsigned.
    const int x = static_cast<int>(lParam & 0xFFFF);
    const int y = static_cast<int>((lParam >> 16) & 0xFFFF);
    // A tap outside the menu returns false for the owner to handle.
    if (!inside(m_rect, x, y))
        return false;
    for (int i = 0; i < itemCount(); ++i) {
        const Item& item = m_items[static_cast<std::size_t>(i)];
        if (item.enabled && inside(item.hit, x, y)) {
            m_iHighlighted = i;
            m_shell.invalidate(m_rect);
            // The listener sees the choice light up before the menu goes.
            m_shell.updateWindow();
            // The wait blocks the calling thread for 200 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            activate();
            break;
        }
    }
    return true;
}

void PopupMenu::activate()
{
    if (m_iHighlighted < 0 || m_iHighlighted >= itemCount())
        return;
    const Item& item = m_items[static_cast<std::size_t>(m_iHighlighted)];
    if (item.enabled)
        m_shell.post(UM_WIDGET_COMMAND, static_cast<std::uintptr_t>(item.command));
}
