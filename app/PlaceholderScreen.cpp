/*
 * Shows a fixed message naming the screen whose slot it fills, with Exit as its soft key.
 */
#include "app/PlaceholderScreen.h"

#include "base/KeyCodes.h"
#include "ui/ImageIds.h"
#include "ui/Shell.h"
#include "ui/SoftKeyBar.h"

namespace {

const char* screenName(int index)
{
    static const char* const kNames[] = {"warning", "sign-in", "station list",     "player",         "search",
                                         "choice",  "about",   "explicit content", "still listening"};
    // An index outside 0..8 gives "unknown" rather than reading past the table.
    return index >= 0 && index < 9 ? kNames[index] : "unknown";
}

} // namespace

PlaceholderScreen::PlaceholderScreen(Shell& shell, int index)
    : Screen(shell), m_strText(std::string("The ") + screenName(index) +
                               " screen is not in this version of the window yet.\n\nTo listen now, start "
                               "\"velmara --terminal\" in a terminal.\n\nExit closes the window.")
{
}

void PlaceholderScreen::activate()
{
    m_shell.softKeys().setLeft(IMG_KEY_EXIT);
    m_shell.softKeys().setRight(-1);
}

bool PlaceholderScreen::handleKey(std::uintptr_t key)
{
    // F1 exits. Up and Down are always consumed but scroll only when the text is scrollable; other
    // keys go on.
    if (key == VK_F1) {
        m_shell.exitApplication();
        return true;
    }
    if (key == VK_DOWN || key == VK_UP) {
        if (m_bScrollable) {
            scrollText(key == VK_DOWN ? kScrollDown : kScrollUp);
            m_shell.invalidate();
        }
        return true;
    }
    return false;
}

// Painting covers the whole client area whatever rect is; rect only goes on to finishPaint.
void PlaceholderScreen::paint(const platform::Rect& rect)
{
    const platform::Rect client = m_shell.clientRect();
    drawBackground(client);
    drawMessage(client, m_strText);
    finishPaint(rect);
}
