#pragma once

#include "platform/Canvas.h"

#include <optional>
#include <string>
#include <vector>

class Shell;

// The numbered popup menu of the player and station screens: at most 20 items, separators between
// them, digits choosing the n-th text item. Choosing an item posts UM_WIDGET_COMMAND with its
// command number; the screen that owns the menu dispatches it.
class PopupMenu
{
public:
    static constexpr int kMaxItems = 20;

    explicit PopupMenu(Shell& shell);
    virtual ~PopupMenu() = default;

    // A null text adds a separator. Ignored once the menu is full.
    virtual void addItem(const std::optional<std::string>& text, int command, bool enabled = true);
    virtual void clear();
    // The rectangle becomes the menu's and the first partial-repaint rectangle.
    virtual void draw(platform::Canvas& canvas, const platform::Rect& rect, const platform::Font& font);
    // Always handled; the menu is repainted.
    virtual bool handleKey(std::uintptr_t key);
    virtual bool handleTap(std::uintptr_t wParam, std::intptr_t lParam);
    void activate();

    int itemCount() const { return static_cast<int>(m_items.size()); }
    int highlighted() const { return m_iHighlighted; }
    platform::Rect rect() const { return m_rect; }
    // The height the items need at this font.
    int heightFor(int itemCount, const platform::Font& font) const;

private:
    struct Item
    {
        std::optional<std::string> text;
        int command = -1;
        bool enabled = false;
        platform::Rect hit{-1, -1, -1, -1};
    };
    void moveHighlight(int step);

    Shell& m_shell;
    std::vector<Item> m_items;
    int m_iHighlighted = 0;
    platform::Rect m_rect{};
};
