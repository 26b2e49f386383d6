/*
 * Shows the about view, with the client version, the user, a summary of local music and the
 * support contacts, and signs the handset off. Each activation resets the view to HELP_ABOUT. OK,
 * or a tap on the Sign off row, starts the device disassociation and moves to HELP_BUSY.
 * handleMessage finishes it either by signing off and opening the login screen or by passing the
 * error through handleError to a message state. A failed track fetch that arrives while busy is
 * held in m_bPlaylistLost until the disassociation answers.
 */
#include "ui/HelpScreen.h"

#include <utility>

#include "base/DebugLog.h"
#include "base/KeyCodes.h"
#include "base/MessageTable.h"
#include "base/Messages.h"
#include "base/Settings.h"
#include "base/TextUtils.h"
#include "session/DeviceModel.h"
#include "session/MediaPlayer.h"
#include "session/VelmaraPhone.h"
#include "ui/ImageIds.h"
#include "ui/NavPad.h"
#include "ui/OwnServicePort.h"
#include "ui/Shell.h"
#include "ui/SoftKeyBar.h"

namespace {

constexpr unsigned kWrappedText = platform::text::kLeft | platform::text::kWordBreak |
                                  platform::text::kNoPrefix | platform::text::kEndEllipsis;

// Counted as a network failure as well, though no session path of this client posts it today.
constexpr ResultCode kConnectionLost = 100004;

} // namespace

HelpScreen::HelpScreen(Shell& shell) : Screen(shell)
{
}

namespace {

// "3,210 songs in ~/Music": short enough for the smallest screen.
std::string musicLine(const OwnMusic& music)
{
    const std::string folders = describeFolders(music);
    // When playsInvented is set, the song count is not shown at all.
    if (music.playsInvented)
        return "none yet in " + folders + " (this computer)";
    return withThousands(music.songs) + " songs in " + folders + " (this computer)";
}

} // namespace

void HelpScreen::activate()
{
    m_shell.focusMainWindow();
    // Each opening clears a stale playlist failure and rereads the music summary. With no own
    // service, or no music from it, the Music line is left out.
    m_bPlaylistLost = false;
    m_strMusic.clear();
    if (OwnServicePort* own = m_shell.ownService()) {
        if (const std::optional<OwnMusic> music = own->music())
            m_strMusic = musicLine(*music);
    }
    setState(HELP_ABOUT);
}

void HelpScreen::deactivate()
{
    // Leaving closes any dialog and blanks the nav pad images this screen set.
    showDialog(-1);
    m_shell.navPad().setImages(-1, -1, -1, -1, -1);
    m_shell.focusMainWindow();
}

void HelpScreen::handleResize()
{
    m_shell.invalidate();
}

void HelpScreen::setState(State state)
{
    // Indexed by the state's value, so the names must stay in the enum's order.
    static constexpr const char* kNames[] = {"ABOUT", "BUSY", "NETWORK", "UNEXPECTED", "MAINTENANCE"};
    debugLog("HelpScreen: state %s", kNames[state]);
    m_eState = state;
    m_iFirstLine = 0;
    switch (state) {
    case HELP_ABOUT:
        m_shell.softKeys().setLeft(IMG_KEY_BACK);
        m_shell.softKeys().setRight(IMG_KEY_SELECT);
        // The about view fits the smallest screen and does not scroll: no arrows that do nothing.
        m_shell.navPad().setImages(-1, -1, IMG_NAV_OK, -1, -1);
        // Returns early so that the all-blank nav pad set below does not overwrite the OK image.
        return m_shell.invalidate();
    case HELP_BUSY:
        // No soft keys while busy, and handleKey ignores every key until the answer arrives.
        m_shell.softKeys().setLeft(-1);
        m_shell.softKeys().setRight(-1);
        break;
    case HELP_NETWORK:
        m_shell.softKeys().setLeft(-1);
        m_shell.softKeys().setRight(IMG_KEY_EXIT);
        setMessage(MSG_NETWORK_ERROR);
        break;
    case HELP_UNEXPECTED:
        m_shell.softKeys().setLeft(-1);
        m_shell.softKeys().setRight(IMG_KEY_EXIT);
        setMessage(MSG_UNEXPECTED_ERROR);
        break;
    case HELP_MAINTENANCE:
        m_shell.softKeys().setLeft(-1);
        m_shell.softKeys().setRight(IMG_KEY_OK);
        setMessage(MSG_MAINTENANCE);
        break;
    }
    m_shell.navPad().setImages(-1, -1, -1, -1, -1);
    m_shell.invalidate();
}

bool HelpScreen::handleKey(std::uintptr_t key)
{
    const bool ok = key == VK_RETURN || key == VK_F2;
    bool handled = true;
    switch (m_eState) {
    case HELP_ABOUT:
        // OK starts the sign-off; the screen waits in HELP_BUSY for UM_DISASSOCIATE_DEVICE_DONE.
        if (ok) {
            setState(HELP_BUSY);
            m_shell.phone().startDisassociateDevice();
        } else if (key == VK_ESCAPE || key == VK_LEFT || key == VK_F1) {
            // Escape, left and F1 go back to whichever screen m_iReturnScreen names.
            m_shell.switchScreen(m_iReturnScreen);
            m_shell.focusMainWindow();
        } else {
            handled = false;
        }
        break;
    case HELP_NETWORK:
    case HELP_UNEXPECTED:
        if (ok)
            m_shell.exitApplication();
        else
            handled = false;
        break;
    case HELP_MAINTENANCE:
        // Maintenance is not fatal: OK returns to the about view so the user can try again.
        if (ok)
            setState(HELP_ABOUT);
        else
            handled = false;
        break;
    case HELP_BUSY:
        handled = false;
        break;
    }
    m_shell.invalidate();
    return handled;
}

std::intptr_t HelpScreen::handleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t)
{
    const auto code = static_cast<ResultCode>(wParam);
    if (message == UM_DISASSOCIATE_DEVICE_DONE) {
        // Only the sign-off this screen is waiting for; another one's late reply changes nothing.
        if (m_eState != HELP_BUSY)
            return 0;
        if (code != VELMARA_SUCCESS) {
            // A track failure seen while waiting takes precedence over the disassociation's own
            // code. std::exchange reads the flag and clears it in one step, and the screen shows
            // the network prompt.
            if (std::exchange(m_bPlaylistLost, false))
                setState(HELP_NETWORK);
            else
                handleError(code);
            return 1;
        }
        m_bPlaylistLost = false;
        // Signs off locally only after the service confirmed, then opens the login screen.
        m_shell.phone().signOff();
        m_shell.switchScreen(SCREEN_LOGIN);
        return 1;
    }
    // Only network and invalid-token failures of a track fetch count; other codes fall through
    // unhandled.
    if (message == UM_TRACKS_DONE && (code == VELMARA_ERROR_NETWORK || code == ERROR_INVALID_AUTH_TOKEN)) {
        // A sign-off on its way decides first: the handset may be unlinked already.
        if (m_eState == HELP_BUSY)
            m_bPlaylistLost = true;
        else
            setState(HELP_NETWORK);
        return 1;
    }
    return 0;
}

bool HelpScreen::handleTap(std::uintptr_t wParam, std::intptr_t lParam)
{
    const int x = static_cast<int>(lParam & 0xFFFF);
    const int y = static_cast<int>((lParam >> 16) & 0xFFFF);
    // "Sign off" is drawn as a chosen row: a tap on it does what Enter does.
    if (m_eState == HELP_ABOUT && x >= m_signOffRect.left && x < m_signOffRect.right &&
        y >= m_signOffRect.top && y < m_signOffRect.bottom)
        return handleKey(VK_RETURN);
    return Screen::handleTap(wParam, lParam);
}

void HelpScreen::handleError(int code)
{
    // Maintenance gets its own message, the three connection failures get the exit prompt, and any
    // other code gets the unexpected-error prompt.
    switch (code) {
    case ERROR_MAINTENANCE_MODE:
        setState(HELP_MAINTENANCE);
        break;
    case VELMARA_ERROR_NETWORK:
    case kConnectionLost:
    case VELMARA_ERROR_NOT_SIGNED_IN:
        setState(HELP_NETWORK);
        break;
    default:
        debugLog("HelpScreen::handleError: unhandled error");
        setState(HELP_UNEXPECTED);
        break;
    }
}

std::string HelpScreen::aboutText() const
{
    const std::shared_ptr<const VelmaraUser> user = m_shell.phone().signedInUser();
    std::string text =
        std::string("Version: ") + kClientVersion + "\nUser: " + (user ? user->username : std::string());
    if (!m_strMusic.empty())
        text += "\nMusic: " + m_strMusic;
    return text;
}

std::string HelpScreen::supportText() const
{
    const Settings& settings = m_shell.phone().settings();
    return "Support: " + settings.supportEmail + "\nFAQ: " + settings.supportUrl;
}

platform::Rect HelpScreen::drawWrapped(const std::string& text, int top)
{
    const int right = m_shell.screenWidth() - kInset;
    // Measures first with kCalcRect to find the wrapped height. It then draws into a rectangle
    // that spans the full width down to that height, and returns it so the caller can place what
    // follows.
    platform::Rect measured{kInset, top, right, top};
    canvas().drawText(text, measured, kWrappedText | platform::text::kCalcRect, kWhite, m_font);
    platform::Rect area{kInset, top, right, measured.bottom};
    canvas().drawText(text, area, kWrappedText, kWhite, m_font);
    return area;
}

void HelpScreen::paintAbout(const platform::Rect&)
{
    m_aboutRect = drawWrapped(aboutText(), getHeaderHeight() + 5);
    // The three parts stack downwards, kGap apart. The sign-off row is one line plus 2 pixels
    // high, and its rectangle is kept for handleTap.
    const int rowTop = m_aboutRect.bottom + kGap;
    m_signOffRect = {kInset, rowTop, m_shell.screenWidth() - kInset, rowTop + m_iLineHeight + 2};
    drawLabel(m_signOffRect, "Sign off", true);
    m_supportRect = drawWrapped(supportText(), m_signOffRect.bottom + kGap);
}

void HelpScreen::paint(const platform::Rect& rect)
{
    const platform::Rect client = m_shell.clientRect();
    drawBackground(client);
    drawHeader(client);
    switch (m_eState) {
    case HELP_ABOUT:
        paintAbout(client);
        break;
    case HELP_BUSY:
        drawConnecting(client);
        break;
    default:
        // The error states all draw the message text that setState loaded.
        drawMessage(client, m_strMessage);
        break;
    }
    finishPaint(rect, m_eState == HELP_ABOUT);
}
