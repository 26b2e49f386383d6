/*
 * A prompt screen that shows the still-there text from the message table. Enter or F2 returns to
 * the stored return screen and, if the phone's m_bIdlePaused flag is set, moves on to the next
 * track. F1 quits the application.
 */
#include "ui/StillListeningScreen.h"

#include "base/KeyCodes.h"
#include "base/MessageTable.h"
#include "session/VelmaraPhone.h"
#include "ui/ImageIds.h"
#include "ui/Shell.h"
#include "ui/SoftKeyBar.h"

StillListeningScreen::StillListeningScreen(Shell& shell)
    : Screen(shell), m_strText(shell.messages().text(MSG_STILL_THERE))
{
}

void StillListeningScreen::activate()
{
    m_shell.softKeys().setLeft(IMG_KEY_EXIT);
    m_shell.softKeys().setRight(IMG_KEY_OK);
}

bool StillListeningScreen::handleKey(std::uintptr_t key)
{
    if (key == VK_RETURN || key == VK_F2) {
        // The target index is 0 unless setReturnScreen was called first. The screen switch happens
        // before the next track is started.
        m_shell.switchScreen(m_iReturnScreen);
        if (m_shell.phone().m_bIdlePaused)
            m_shell.phone().nextTrack();
        return true;
    }
    if (key == VK_F1) {
        m_shell.exitApplication();
        return true;
    }
    return false;
}

void StillListeningScreen::paint(const platform::Rect& rect)
{
    const platform::Rect client = m_shell.clientRect();
    drawBackground(client);
    drawHeader(client);
    drawMessage(client, m_strText);
    finishPaint(rect);
}
