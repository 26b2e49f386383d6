/*
 * Runs the search screen as a five-state machine in m_iState, with kLooks giving each state's soft
 * keys and message. Entering the entry state opens a text-entry dialog. submit stores the
 * shortened text in the phone session and starts the search. UM_SEARCH_DONE then leads to the
 * disambiguation screen or to a failure page, and a failed UM_TRACKS_DONE shows the network page.
 * Leaving the entry state or the screen saves the edit's text before the dialog closes, so the
 * text survives the round trip.
 */
#include "ui/SearchScreen.h"

#include "base/DebugLog.h"
#include "base/KeyCodes.h"
#include "base/MessageTable.h"
#include "base/Messages.h"
#include "base/TextUtils.h"
#include "protocol/ResultCodes.h"
#include "session/VelmaraPhone.h"
#include "ui/ImageIds.h"
#include "ui/NavPad.h"
#include "ui/ScreenIndex.h"
#include "ui/Shell.h"
#include "ui/SoftKeyBar.h"

#include <algorithm>

namespace {

struct StateLook
{
    int leftKey;
    int rightKey;
    int messageId; // 0: no message
};

// The table is indexed by the State value, so its rows must stay in the enum's order, 0 to 4.
constexpr StateLook kLooks[] = {
    {IMG_KEY_BACK, IMG_KEY_CREATE, 0},                // entry
    {IMG_NONE, IMG_KEY_OK, MSG_SEARCH_EMPTY},         // empty
    {IMG_NONE, IMG_NONE, 0},                          // searching
    {IMG_NONE, IMG_KEY_OK, MSG_SEARCH_FAILED},        // failed
    {IMG_KEY_RETRY, IMG_KEY_EXIT, MSG_NETWORK_ERROR}, // network
};

} // namespace

SearchScreen::SearchScreen(Shell& shell) : Screen(shell)
{
}

void SearchScreen::activate()
{
    m_iState = -1;
    setState(STATE_ENTRY);
}

void SearchScreen::deactivate()
{
    keepTypedText();
    showDialog(-1);
    m_shell.focusMainWindow();
}

void SearchScreen::setState(int state)
{
    if (m_iState == STATE_ENTRY && state != STATE_ENTRY) {
        // The text must be read before showDialog(-1) destroys the edit that holds it.
        keepTypedText();
        showDialog(-1);
        m_shell.focusMainWindow();
    }
    m_iState = state;
    debugLog("SearchScreen: state %d", state);
    const StateLook& look = kLooks[state];
    // Only a dropped search can be repeated from here; a failed playlist fetch goes back instead.
    m_shell.softKeys().setLeft(state == STATE_NETWORK && !m_bSearchDropped ? IMG_KEY_BACK : look.leftKey);
    m_shell.softKeys().setRight(look.rightKey);
    m_shell.navPad().setImages(-1, -1, -1, -1, -1);
    if (look.messageId != 0) {
        setMessage(look.messageId);
        // A newly set message is always shown from its first line.
        m_iFirstLine = 0;
    }
    if (state == STATE_ENTRY)
        openDialog();
    m_shell.invalidate();
}

void SearchScreen::openDialog()
{
    const bool landscape = m_shell.screenWidth() > m_shell.screenHeight();
    // The landscape template is used when the screen is wider than it is tall.
    showDialog(landscape ? kLandscapeDialog : kPortraitDialog);
    if (!m_pDialog)
        return;
    placeTextEntryDialog();
    useHandsetEditKeys();
    // The kept text is put back into the new edit, so a reopened or resized dialog shows what was
    // typed.
    m_pDialog->setItemText(kTextId, m_strText);
    m_pDialog->focus(kTextId);
    m_shell.setTextEntryActive(true);
}

void SearchScreen::keepTypedText()
{
    if (m_pDialog && m_pDialog->hasItem(kTextId))
        m_strText = m_pDialog->itemText(kTextId);
}

void SearchScreen::submit()
{
    keepTypedText();
    // Only the first kMaxTextLength characters are sent, while m_strText keeps everything typed.
    // Empty text shows the empty page and starts no search.
    const std::string text = firstCharacters(m_strText, kMaxTextLength);
    if (text.empty()) {
        setState(STATE_EMPTY);
        return;
    }
    // The session reads the search text from this field, so it must be set before startSearchMusic
    // runs.
    m_shell.phone().m_strSearchText = text;
    startSearch();
}

void SearchScreen::startSearch()
{
    m_shell.phone().startSearchMusic();
    setState(STATE_SEARCHING);
}

bool SearchScreen::handleKey(std::uintptr_t key)
{
    const bool enter = key == VK_RETURN;
    switch (m_iState) {
    case STATE_ENTRY:
        if (enter || key == VK_F2) {
            submit();
            return true;
        }
        if (key == VK_ESCAPE || key == VK_F1) {
            // Only the text-entry flag is cleared here; the dialog itself is closed by deactivate
            // when the screen switches.
            m_shell.setTextEntryActive(false);
            m_shell.switchScreen(SCREEN_STATIONS);
            return true;
        }
        return false;
    case STATE_EMPTY:
    case STATE_FAILED:
        if (enter || key == VK_ESCAPE || key == VK_F2) {
            setState(STATE_ENTRY);
            return true;
        }
        return false;
    case STATE_NETWORK:
        // A dropped connection may pass: Retry repeats the search, Back returns to what was typed,
        // Exit stays.
        if (key == VK_F1 && m_bSearchDropped) {
            startSearch();
            return true;
        }
        if (key == VK_ESCAPE || key == VK_F1) {
            setState(STATE_ENTRY);
            return true;
        }
        if (enter || key == VK_F2) {
            m_shell.exitApplication();
            return true;
        }
        return false;
    default:
        return false;
    }
}

std::intptr_t SearchScreen::handleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t)
{
    const auto code = static_cast<ResultCode>(wParam);
    if (message == UM_SEARCH_DONE) {
        // Only the search this screen is waiting for; it shows nothing else to land on.
        if (m_iState != STATE_SEARCHING)
            return 0;
        if (code == VELMARA_SUCCESS) {
            // The typed text is dropped only after a successful search, so a failed one can be
            // corrected.
            m_strText.clear();
            m_shell.switchScreen(SCREEN_DISAMBIGUATE);
        } else {
            // This flag decides whether the network page's left key is Retry or Back and what F1
            // does there.
            m_bSearchDropped = code == VELMARA_ERROR_NETWORK;
            setState(code == VELMARA_ERROR_NETWORK ? STATE_NETWORK : STATE_FAILED);
        }
        return 0;
    }
    // A failed track fetch is acted on in any state and shows the network page with Back instead
    // of Retry.
    if (message == UM_TRACKS_DONE && code != VELMARA_SUCCESS) {
        m_bSearchDropped = false;
        setState(STATE_NETWORK);
    }
    return 0;
}

void SearchScreen::paint(const platform::Rect& rect)
{
    const platform::Rect client = m_shell.clientRect();
    drawBackground(client);
    drawHeader(client);
    // The entry state draws only the background and header here; its dialog is drawn by
    // finishPaint.
    if (m_iState == STATE_SEARCHING)
        drawConnecting(client);
    else if (m_iState != STATE_ENTRY)
        drawMessage(client, m_strMessage);
    finishPaint(rect);
}

void SearchScreen::handleResize()
{
    if (!m_pDialog)
        return;
    // Reopening may pick the other template after a change of orientation, so the text is saved
    // before showDialog replaces the dialog.
    keepTypedText();
    openDialog();
}
