/*
 * Shows the data-charges text behind a dialog with a check box, centred horizontally and resting
 * on the soft-key bar. Activation sets the soft keys, starts a repaint timer and places the
 * dialog, and a resize places it again while keeping the tick. Confirming saves the skip
 * preference when the box is ticked, closes the dialog and moves to the login screen. F1 quits.
 */
#include "ui/WarningScreen.h"

#include "base/DebugLog.h"
#include "base/KeyCodes.h"
#include "base/MessageTable.h"
#include "base/Messages.h"
#include "platform/Registry.h"
#include "ui/ImageIds.h"
#include "ui/ScreenIndex.h"
#include "ui/Shell.h"
#include "ui/SoftKeyBar.h"

WarningScreen::WarningScreen(Shell& shell) : Screen(shell), m_strText(shell.messages().text(MSG_DATA_CHARGES))
{
}

void WarningScreen::activate()
{
    m_shell.softKeys().setLeft(IMG_KEY_EXIT);
    m_shell.softKeys().setRight(IMG_KEY_OK);
    m_shell.setTimer(kRepaintTimer, std::chrono::milliseconds(500));
    placeDialog();
}

void WarningScreen::placeDialog()
{
    // The dialog is made again for the new size; a tick already given stays given.
    const bool ticked = m_pDialog && m_pDialog->isChecked(kCheckBoxId);
    showDialog(kDialogTemplate);
    if (!m_pDialog)
        return;
    m_pDialog->setChecked(kCheckBoxId, ticked);
    const platform::Rect box = m_pDialog->rect();
    const int left = (m_shell.screenWidth() - box.width()) / 2;
    // Example: on a 240 by 320 screen with a 200 by 100 dialog, left is (240 - 200) / 2 = 20 and
    // top is 320 - kHeight - 100, so the dialog's bottom edge meets the top of the soft-key bar.
    const int top = m_shell.screenHeight() - SoftKeyBar::kHeight - box.height();
    m_pDialog->moveTo(left, top);
    m_pDialog->focus(kCheckBoxId);
}

std::intptr_t WarningScreen::handleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t)
{
    if (message == WM_TIMER && wParam == kRepaintTimer) {
        // Killing the timer on its first tick means activation causes just one delayed repaint.
        m_shell.killTimer(kRepaintTimer);
        m_shell.invalidate();
        return 0;
    }
    return 1;
}

bool WarningScreen::handleKey(std::uintptr_t key)
{
    if (key == VK_RETURN || key == VK_F2) {
        if (m_pDialog && m_pDialog->isChecked(kCheckBoxId))
            saveWarningPref();
        showDialog(-1);
        m_shell.focusMainWindow();
        m_shell.switchScreen(SCREEN_LOGIN);
        return true;
    }
    if (key == VK_F1) {
        m_shell.exitApplication();
        return true;
    }
    return false;
}

void WarningScreen::saveWarningPref()
{
    // A failed write is only logged, and handleKey still goes on to the login screen.
    if (!m_shell.registry().setDword("skipWarning", 1))
        debugLog("WarningScreen::saveWarningPref: couldn't create registry key!");
}

void WarningScreen::paint(const platform::Rect& rect)
{
    const platform::Rect client = m_shell.clientRect();
    drawBackground(client);
    drawHeader(client);
    drawMessage(client, m_strText);
    finishPaint(rect);
}

void WarningScreen::handleResize()
{
    placeDialog();
}
