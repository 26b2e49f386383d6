/*
 * Runs the account's explicit-content settings as a state machine. activate reads the filter and
 * its PIN flag once per session, and the main view lists one or two rows built from the session's
 * flags. Choosing a row either starts a request at once or opens a PIN dialog first. Every request
 * goes through startRequest, which puts the screen in STATE_BUSY and records the single completion
 * message handleMessage will accept; that handler maps the outcome to a result or error state.
 * setState is where dialogs close and open, soft keys and nav images change, and the message text
 * is loaded.
 */
#include "ui/ExplicitContentScreen.h"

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
#include <chrono>
#include <thread>

namespace {

// The handset's select key, which some keypads send beside the action key.
constexpr std::uintptr_t kSelectKey = 0x29;
constexpr int kTextInset = 10;
constexpr int kTextTop = 5;
constexpr int kMenuGap = 15;
// The PIN dialogs sit this far below the top at most, centred across the window.

struct StateLook
{
    int leftKey;
    int rightKey;
    int messageId; // 0: none
};

// Gives each state its left and right soft-key images and its message. States without a case,
// STATE_BUSY among them, get no keys and no message. STATE_PIN_SENT has no message id because
// setState builds that text with the rescue address.
StateLook lookOf(int state)
{
    using S = ExplicitContentScreen;
    switch (state) {
    case S::STATE_MAIN:
        return {IMG_KEY_BACK, IMG_KEY_SELECT, 0};
    case S::STATE_PIN_EMPTY:
    case S::STATE_NEW_PIN_EMPTY:
        return {IMG_NONE, IMG_KEY_OK, MSG_PIN_INVALID};
    case S::STATE_BAD_EMAIL:
        return {IMG_NONE, IMG_KEY_OK, MSG_EMAIL_INVALID};
    case S::STATE_ENTER_PIN:
    case S::STATE_CHOOSE_PIN:
        return {IMG_KEY_CANCEL, IMG_KEY_OK, 0};
    case S::STATE_FILTER_UPDATED:
        return {IMG_NONE, IMG_KEY_OK, MSG_FILTER_UPDATED};
    case S::STATE_PIN_SET:
        return {IMG_NONE, IMG_KEY_OK, MSG_PIN_SET};
    case S::STATE_PIN_SENT:
        return {IMG_NONE, IMG_KEY_OK, 0};
    case S::STATE_UPDATE_FAILED:
        return {IMG_NONE, IMG_KEY_OK, MSG_SETTINGS_FAILED};
    case S::STATE_WRONG_PIN:
        return {IMG_KEY_CANCEL, IMG_KEY_OK, MSG_PIN_INCORRECT};
    case S::STATE_NETWORK:
        return {IMG_NONE, IMG_KEY_EXIT, MSG_NETWORK_ERROR};
    default:
        return {IMG_NONE, IMG_NONE, 0};
    }
}

bool hasDialog(int state)
{
    return state == ExplicitContentScreen::STATE_ENTER_PIN ||
           state == ExplicitContentScreen::STATE_CHOOSE_PIN;
}

// Counts code points rather than bytes, so a domain with multibyte letters is measured by the
// characters typed.
std::size_t characterCount(const std::string& text)
{
    return toCodePoints(text).size();
}

} // namespace

ExplicitContentScreen::ExplicitContentScreen(Shell& shell) : Screen(shell)
{
}

int ExplicitContentScreen::stateForError(int code)
{
    // Both PIN rejections lead to STATE_WRONG_PIN, where OK mails the PIN. A network failure gets
    // the exit prompt, and every other code gets the generic failure message.
    if (code == ERROR_PIN_INCORRECT || code == ERROR_PIN_NOT_ACCEPTED)
        return STATE_WRONG_PIN;
    return code == VELMARA_ERROR_NETWORK ? STATE_NETWORK : STATE_UPDATE_FAILED;
}

void ExplicitContentScreen::activate()
{
    m_uAwaiting = 0;
    // A dialog left open when another screen took over (the idle prompt) starts over.
    if (m_pDialog) {
        showDialog(-1);
        m_shell.focusMainWindow();
    }
    // Set directly so that setState does not read a closed dialog for the old state. It also makes
    // startRequest, which skips setState when already busy, still switch the keys and view to
    // STATE_BUSY if the screen was left busy.
    m_iState = STATE_MAIN;
    // The filter and its PIN are read once a session; later openings show what is known.
    if (!m_shell.phone().m_bPINStateKnown)
        startRequest(UM_GET_FILTER_DONE);
    else
        setState(STATE_MAIN);
}

void ExplicitContentScreen::startRequest(std::uint32_t completion)
{
    VelmaraPhone& phone = m_shell.phone();
    m_uAwaiting = completion;
    switch (completion) {
    case UM_GET_FILTER_DONE:
        phone.startGetExplicitFilter();
        break;
    case UM_PIN_PROTECTED_DONE:
        phone.startGetPINProtected();
        break;
    case UM_SET_FILTER_DONE:
        phone.startSetExplicitFilter();
        break;
    case UM_SET_PIN_DONE:
        phone.startSetExplicitPIN();
        break;
    case UM_EMAIL_PIN_DONE:
        phone.startEmailExplicitPIN();
        break;
    default:
        return;
    }
    // When handleMessage chains the filter read into the PIN-flag read, the screen is already
    // busy, so setState is not run again. From a dialog state, this setState call reads and closes
    // the dialog.
    if (m_iState != STATE_BUSY)
        setState(STATE_BUSY);
}

void ExplicitContentScreen::setState(int state)
{
    // Tests the state being left, before m_iState changes. submitPin and submitNewPin have already
    // copied the PIN to the session by the time startRequest lands here.
    if (hasDialog(m_iState) && m_pDialog) {
        // The address typed is kept for the next form; the PIN never is.
        readDialog();
        m_strPin.clear();
        showDialog(-1);
        m_shell.focusMainWindow();
    }
    m_iState = state;
    debugLog("ExplicitContentScreen: state %d", state);
    const StateLook look = lookOf(state);
    m_shell.softKeys().setLeft(look.leftKey);
    m_shell.softKeys().setRight(look.rightKey);
    if (state == STATE_MAIN)
        m_shell.navPad().setImages(IMG_NAV_UP_ARROW, -1, IMG_NAV_OK, -1, IMG_NAV_DOWN_ARROW);
    else
        m_shell.navPad().setImages(-1, -1, -1, -1, -1);
    m_iFirstLine = 0;
    if (look.messageId != 0)
        setMessage(look.messageId);
    if (state == STATE_PIN_SENT)
        m_strMessage =
            "Your PIN has been sent to " + m_shell.phone().m_strPINRescueEmail + ". Please check your email.";
    if (state == STATE_MAIN)
        m_iSelected = 0;
    if (hasDialog(state)) {
        m_strPin.clear();
        openDialog();
    }
    m_shell.invalidate();
}

void ExplicitContentScreen::openDialog()
{
    const bool landscape = m_shell.screenWidth() > m_shell.screenHeight();
    // Four templates: the enter-PIN form and the choose-PIN form, each in a landscape and a
    // portrait layout, picked by comparing the screen's width and height.
    const int templateId = m_iState == STATE_ENTER_PIN
                               ? (landscape ? kEnterPinLandscape : kEnterPinPortrait)
                               : (landscape ? kChoosePinLandscape : kChoosePinPortrait);
    showDialog(templateId);
    if (!m_pDialog)
        return;
    placeTextEntryDialog();
    useHandsetEditKeys();
    m_pDialog->setItemText(kPinId, m_strPin);
    // Only a form that has the name field also gets the name and domain, restored from what the
    // user typed last.
    if (m_pDialog->hasItem(kNameId)) {
        m_pDialog->setItemText(kNameId, m_strName);
        m_pDialog->setItemText(kDomainId, m_strDomain);
    }
    m_pDialog->focus(kPinId);
    m_shell.setTextEntryActive(true);
}

void ExplicitContentScreen::readDialog()
{
    if (!m_pDialog)
        return;
    // The templates' edits hold at most 63 characters of PIN and 127 of each address part.
    m_strPin = m_pDialog->itemText(kPinId);
    if (m_pDialog->hasItem(kNameId)) {
        m_strName = m_pDialog->itemText(kNameId);
        m_strDomain = m_pDialog->itemText(kDomainId);
    }
}

void ExplicitContentScreen::handleResize()
{
    // Reopening on a resize picks the template for the new orientation. The fields are read first
    // so nothing typed is lost, and a nonzero focused item id gets focus again.
    if (!m_pDialog || !hasDialog(m_iState))
        return;
    readDialog();
    const int focused = m_pDialog->focusedItem();
    openDialog();
    if (m_pDialog && focused != 0)
        m_pDialog->focus(focused);
}

std::vector<std::string> ExplicitContentScreen::rows() const
{
    const VelmaraPhone& phone = m_shell.phone();
    // Always one or two rows, so handleKey's modulo always has a divisor. Only an enabled filter
    // without PIN protection adds the second row, which is why index 1 always means choosing a
    // PIN.
    if (!phone.m_bExplicitFilterEnabled)
        return {"Disable Explicit Content"};
    if (phone.m_bExplicitPINProtected)
        return {"Enable Explicit Content"};
    return {"Enable Explicit Content", "Enable PIN Protection"};
}

std::string ExplicitContentScreen::accountText() const
{
    const VelmaraPhone& phone = m_shell.phone();
    const std::shared_ptr<const VelmaraUser> user = phone.signedInUser();
    std::string text = (user ? user->username : std::string()) + "\n\nYour account is set to:\n";
    if (!phone.m_bExplicitFilterEnabled)
        return text + "  * ALLOW explicit content\n";
    text += "  * NOT ALLOW explicit content\n";
    return text + (phone.m_bExplicitPINProtected ? "  * Explicit content is PIN protected\n"
                                                 : "  * Explicit content PIN is NOT set\n");
}

void ExplicitContentScreen::activateRow()
{
    VelmaraPhone& phone = m_shell.phone();
    if (m_iSelected == 1) {
        setState(STATE_CHOOSE_PIN);
        return;
    }
    // Row 0 changes the filter. A filter that is on and PIN-protected asks for the PIN first; any
    // other case sends the request at once.
    if (phone.m_bExplicitFilterEnabled && phone.m_bExplicitPINProtected)
        setState(STATE_ENTER_PIN);
    else
        startRequest(UM_SET_FILTER_DONE);
}

void ExplicitContentScreen::submitPin()
{
    readDialog();
    if (m_strPin.empty()) {
        setState(STATE_PIN_EMPTY);
        return;
    }
    // The PIN goes to the session before the request, because setState clears m_strPin when
    // STATE_BUSY closes the dialog.
    m_shell.phone().m_strExplicitPIN = m_strPin;
    startRequest(UM_SET_FILTER_DONE);
}

void ExplicitContentScreen::submitNewPin()
{
    readDialog();
    if (m_strPin.empty()) {
        setState(STATE_NEW_PIN_EMPTY);
        return;
    }
    // Name "me" with domain "x.io" passes, since 4 characters is the minimum. Domain "x.i", or an
    // empty name, shows STATE_BAD_EMAIL.
    if (m_strName.empty() || characterCount(m_strDomain) < kMinDomainLength) {
        setState(STATE_BAD_EMAIL);
        return;
    }
    VelmaraPhone& phone = m_shell.phone();
    phone.m_strExplicitPIN = m_strPin;
    phone.m_strPINRescueEmail = m_strName + "@" + m_strDomain;
    startRequest(UM_SET_PIN_DONE);
}

bool ExplicitContentScreen::handleKey(std::uintptr_t key)
{
    const bool ok = key == VK_RETURN || key == VK_F2;
    bool handled = true;
    switch (m_iState) {
    case STATE_MAIN: {
        const int count = static_cast<int>(rows().size());
        // F1 leaves for the stations screen. Selection wraps: with 2 rows, down from row 1 gives
        // (1+1)%2 = 0, and up from row 0 gives (0+2-1)%2 = 1.
        if (key == VK_F1)
            m_shell.switchScreen(SCREEN_STATIONS);
        else if (ok || key == kSelectKey)
            activateRow();
        else if (key == VK_DOWN)
            m_iSelected = (m_iSelected + 1) % count;
        else if (key == VK_UP)
            m_iSelected = (m_iSelected + count - 1) % count;
        else
            handled = false;
        break;
    }
    case STATE_PIN_EMPTY:
        // Message states take only OK; any other key is reported as unhandled and the message
        // stays up.
        handled = ok;
        if (ok)
            setState(STATE_ENTER_PIN);
        break;
    case STATE_NEW_PIN_EMPTY:
    case STATE_BAD_EMAIL:
        handled = ok;
        if (ok)
            setState(STATE_CHOOSE_PIN);
        break;
    case STATE_ENTER_PIN:
    case STATE_CHOOSE_PIN:
        if (key == VK_F1)
            setState(STATE_MAIN);
        else if (ok)
            m_iState == STATE_ENTER_PIN ? submitPin() : submitNewPin();
        else
            handled = false;
        break;
    case STATE_FILTER_UPDATED:
    case STATE_PIN_SET:
    case STATE_PIN_SENT:
    case STATE_UPDATE_FAILED:
        handled = ok;
        if (ok)
            setState(STATE_MAIN);
        break;
    case STATE_WRONG_PIN:
        // On a wrong PIN, OK asks the service to mail the PIN to the rescue address, and F1 gives
        // up.
        if (key == VK_F1)
            setState(STATE_MAIN);
        else if (ok)
            startRequest(UM_EMAIL_PIN_DONE);
        else
            handled = false;
        break;
    case STATE_NETWORK:
        handled = ok;
        if (ok)
            m_shell.exitApplication();
        break;
    default:
        handled = false;
        break;
    }
    m_shell.invalidate();
    return handled;
}

bool ExplicitContentScreen::handleTap(std::uintptr_t wParam, std::intptr_t lParam)
{
    // The tap position is packed into lParam, x in the low 16 bits and y in the next 16:
    // 0x00C80032 gives x = 50, y = 200.
    const int x = static_cast<int>(lParam & 0xFFFF);
    const int y = static_cast<int>((lParam >> 16) & 0xFFFF);
    if (m_iState != STATE_MAIN)
        return handleSoftKeyTap(x, y);
    if (Screen::handleTap(wParam, lParam))
        return true;
    if (!isPointInRect(x, y, m_menu))
        return false;
    for (std::size_t i = 0; i < m_aRowHits.size(); ++i) {
        if (!isPointInRect(x, y, m_aRowHits[i]))
            continue;
        m_iSelected = static_cast<int>(i);
        // The listener sees the row taken before anything happens.
        m_shell.updateWindow();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        activateRow();
        m_shell.invalidate();
        return true;
    }
    return true;
}

std::intptr_t ExplicitContentScreen::handleMessage(std::uint32_t message, std::uintptr_t wParam,
                                                   std::intptr_t)
{
    const auto code = static_cast<ResultCode>(wParam);
    // A failed track fetch means the connection is gone whatever this screen is doing, so it shows
    // the exit prompt even in the middle of a request.
    if (message == UM_TRACKS_DONE) {
        if (code != VELMARA_SUCCESS)
            setState(STATE_NETWORK);
        return 0;
    }
    // Only the answer to the request this screen is waiting for.
    if (message != m_uAwaiting || m_iState != STATE_BUSY)
        return 0;
    m_uAwaiting = 0;
    if (code != VELMARA_SUCCESS) {
        setState(stateForError(code));
        return 0;
    }
    VelmaraPhone& phone = m_shell.phone();
    switch (message) {
    // The first read chains into the PIN-flag read while staying busy. Only the second answer
    // shows the main view.
    case UM_GET_FILTER_DONE:
        startRequest(UM_PIN_PROTECTED_DONE);
        break;
    case UM_PIN_PROTECTED_DONE:
        setState(STATE_MAIN);
        break;
    case UM_SET_FILTER_DONE:
        // A filter turned off takes its PIN protection with it.
        if (!phone.m_bExplicitFilterEnabled)
            phone.m_bExplicitPINProtected = false;
        setState(STATE_FILTER_UPDATED);
        break;
    case UM_SET_PIN_DONE:
        setState(STATE_PIN_SET);
        break;
    case UM_EMAIL_PIN_DONE:
        setState(STATE_PIN_SENT);
        break;
    default:
        break;
    }
    return 0;
}

void ExplicitContentScreen::paint(const platform::Rect& rect)
{
    const platform::Rect client = m_shell.clientRect();
    drawBackground(client);
    drawHeader(client);
    const bool main = m_iState == STATE_MAIN;
    if (main) {
        const unsigned flags =
            platform::text::kWordBreak | platform::text::kNoPrefix | platform::text::kEndEllipsis;
        const std::string text = accountText();
        const int top = getHeaderHeight() + kTextTop;
        platform::Rect area{client.left + kTextInset, top, client.right - kTextInset, top};
        // The first call only measures, setting area.bottom to the wrapped text's height. right is
        // restored before the real draw in case measuring narrowed it.
        canvas().drawText(text, area, flags | platform::text::kCalcRect, kWhite, m_font);
        area.right = client.right - kTextInset;
        canvas().drawText(text, area, flags, kWhite, m_font);

        m_menu = {client.left + kTextInset, area.bottom + kMenuGap, client.right - kTextInset,
                  client.bottom - SoftKeyBar::kHeight};
        const int rowHeight = m_iLineHeight + 2;
        // Rows are centred vertically by half the leftover space: a menu 100 high with 22-pixel
        // rows leaves 100 % 22 = 12, so rows start 6 below the menu top.
        const int rowsTop = m_menu.top + (rowHeight > 0 ? std::max(0, m_menu.height()) % rowHeight : 0) / 2;
        const std::vector<std::string> labels = rows();
        // The hit rectangles are rebuilt on each paint, so handleTap always tests the rows last
        // drawn.
        m_aRowHits.clear();
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const int rowTop = rowsTop + static_cast<int>(i) * rowHeight;
            const platform::Rect row{m_menu.left, rowTop, m_menu.right, rowTop + rowHeight};
            drawLabel(row, labels[i], static_cast<int>(i) == m_iSelected);
            m_aRowHits.push_back(row);
        }
    } else if (m_iState == STATE_BUSY) {
        drawConnecting(client);
    } else if (!hasDialog(m_iState)) {
        drawMessage(client, m_strMessage);
    }
    finishPaint(rect, main);
}
