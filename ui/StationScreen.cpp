/*
 * Runs the station screen as a state machine held in m_state, which keys, taps and posted messages
 * move between the list, the menu, the delete and rename steps, their waiting states and the
 * message states. setState is the one place m_state is assigned: it sets up each state's message,
 * menu or dialog, then brings the nav pad, soft keys and window up to date. Delete and rename
 * results come back later as messages and count only while the matching waiting state holds. The
 * highlighted row's marquee runs on a shell timer and is stopped whenever the state, the selection
 * or the layout changes.
 */
#include "ui/StationScreen.h"

#include "base/DebugLog.h"
#include "base/KeyCodes.h"
#include "base/MessageTable.h"
#include "base/Messages.h"
#include "base/TextUtils.h"
#include "platform/Registry.h"
#include "player/WMPPlayer.h"
#include "session/VelmaraPhone.h"
#include "ui/HelpScreen.h"
#include "ui/ImageIds.h"
#include "ui/NavPad.h"
#include "ui/ScreenIndex.h"
#include "ui/Shell.h"
#include "ui/SoftKeyBar.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// The handset's select key.
constexpr std::uintptr_t kSelectKey = 0x29;
// No operation returns it; one that did would be a programming error.
constexpr ResultCode kUnusedResultCode = 100001;

struct SoftKeys
{
    int left;
    int right;
};

// Soft keys per state; the list state's keys depend on the stations and are set in updateSoftKeys.
SoftKeys softKeysFor(int state)
{
    switch (state) {
    case StationScreen::STATE_MENU:
        return {IMG_KEY_CANCEL, IMG_KEY_SELECT};
    case StationScreen::STATE_CONFIRM_DELETE:
        return {IMG_KEY_CANCEL, IMG_KEY_OK};
    case StationScreen::STATE_DELETE_FAILED:
    case StationScreen::STATE_RENAME_FAILED:
    case StationScreen::STATE_DELETE_MAINTENANCE:
    case StationScreen::STATE_RENAME_MAINTENANCE:
        return {IMG_NONE, IMG_KEY_OK};
    case StationScreen::STATE_RENAME:
        return {IMG_KEY_CANCEL, IMG_KEY_RENAME};
    case StationScreen::STATE_NETWORK_FAILURE:
        return {IMG_KEY_RETRY, IMG_KEY_EXIT};
    case StationScreen::STATE_CONFIRM_EXIT:
        return {IMG_KEY_CANCEL, IMG_KEY_EXIT};
    default:
        return {IMG_NONE, IMG_NONE};
    }
}

// States whose screen is a scrollable message; handleKey lets these scroll with up and down.
bool isMessageState(int state)
{
    switch (state) {
    case StationScreen::STATE_CONFIRM_DELETE:
    case StationScreen::STATE_DELETE_FAILED:
    case StationScreen::STATE_RENAME_FAILED:
    case StationScreen::STATE_NETWORK_FAILURE:
    case StationScreen::STATE_CONFIRM_EXIT:
    case StationScreen::STATE_DELETE_MAINTENANCE:
    case StationScreen::STATE_RENAME_MAINTENANCE:
        return true;
    default:
        return false;
    }
}

} // namespace

StationScreen::StationScreen(Shell& shell) : Screen(shell), m_menu(shell)
{
}

StationScreen::~StationScreen() = default;

int StationScreen::stationCount()
{
    return m_shell.phone().stationCount();
}

VelmaraStation* StationScreen::selectedStation()
{
    // The create row (-1) and any index past the end give null, which callers take as the create
    // row.
    if (m_iSelected < 0 || m_iSelected >= stationCount())
        return nullptr;
    return m_shell.phone().stationAt(m_iSelected);
}

const platform::Rect& StationScreen::stationRow(int index) const
{
    // One shared empty rectangle answers every index outside the row array.
    static const platform::Rect kNone{};
    if (index < 0 || index >= static_cast<int>(m_aStationRows.size()))
        return kNone;
    return m_aStationRows[static_cast<std::size_t>(index)];
}

void StationScreen::setState(int state)
{
    // The marquee belongs to the old state's highlight and must not run into the new one.
    stopMarquee();
    // The rename dialog is closed before the new state is set up, even when that state is rename
    // again, which reopens it.
    if (m_state == STATE_RENAME) {
        showDialog(-1);
        m_shell.focusMainWindow();
    }
    // A new message starts scrolled to its top.
    m_iFirstLine = 0;
    switch (state) {
    case STATE_LIST:
        // With no stations the create row is the only row that can hold the highlight.
        if (stationCount() == 0)
            m_iSelected = kCreateRow;
        break;
    case STATE_MENU:
        rebuildMenu();
        break;
    case STATE_CONFIRM_DELETE: {
        const std::string name = m_pStationToDelete ? m_pStationToDelete->stationName : std::string();
        m_strMessage = "Are you sure you want to delete '" + name + "'?";
        break;
    }
    case STATE_DELETE_FAILED:
        setMessage(MSG_DELETE_FAILED);
        break;
    case STATE_RENAME:
        openRenameDialog();
        break;
    case STATE_RENAME_FAILED:
        setMessage(MSG_RENAME_FAILED);
        break;
    case STATE_NETWORK_FAILURE:
        setMessage(MSG_NETWORK_ERROR);
        break;
    case STATE_CONFIRM_EXIT:
        setMessage(MSG_CONFIRM_EXIT);
        break;
    case STATE_DELETE_MAINTENANCE:
        setMessage(MSG_MAINTENANCE_DELETE);
        break;
    case STATE_RENAME_MAINTENANCE:
        setMessage(MSG_MAINTENANCE_RENAME);
        break;
    default:
        break;
    }
    // Assigned after the switch, so the set-up steps above still see the old state; the pad and
    // soft key updates below read the new one.
    m_state = state;
    debugLog("StationScreen: state %d", state);
    // The pad follows what its keys do now: a playing station dropped on the way here takes
    // its "back" with it.
    updateNavPad();
    updateSoftKeys();
    m_shell.invalidate();
}

void StationScreen::updateSoftKeys()
{
    // Another screen owns the soft keys while this one is not shown.
    if (m_shell.currentScreenIndex() != SCREEN_STATIONS)
        return;
    SoftKeys keys = softKeysFor(m_state);
    // In the list, Menu is always on the right; the left key is Create when the list is empty, Now
    // Playing while a station plays, and blank otherwise.
    if (m_state == STATE_LIST) {
        keys.right = IMG_KEY_MENU;
        if (stationCount() == 0)
            keys.left = IMG_KEY_CREATE;
        else if (m_shell.phone().m_pCurrentStation)
            keys.left = IMG_KEY_NOW_PLAYING;
    }
    m_shell.softKeys().setLeft(keys.left);
    m_shell.softKeys().setRight(keys.right);
}

void StationScreen::updateNavPad()
{
    if (m_shell.currentScreenIndex() != SCREEN_STATIONS)
        return;
    // An empty list offers only the right arrow.
    if (stationCount() == 0) {
        m_shell.navPad().setImages(IMG_NONE, IMG_NONE, IMG_NONE, IMG_NAV_RIGHT_ARROW, IMG_NONE);
        return;
    }
    // The back image shows only while a station plays, and one image reads OK on the create row
    // and Play on a station.
    m_shell.navPad().setImages(IMG_NAV_UP_ARROW, m_shell.phone().m_pCurrentStation ? IMG_NAV_BACK : IMG_NONE,
                               m_iSelected == kCreateRow ? IMG_NAV_OK : IMG_NAV_PLAY, IMG_NAV_RIGHT_ARROW,
                               IMG_NAV_DOWN_ARROW);
}

void StationScreen::activate()
{
    m_shell.focusMainWindow();
    // Only the first activation may jump to the player; later ones always show the list.
    if (m_bFirstActivation) {
        m_bFirstActivation = false;
        VelmaraStation* last = lookupStation();
        // A playlist asked for early belongs to the station played last and to nothing else.
        if (!last || last == m_shell.phone().m_pCurrentStation)
            m_shell.phone().dropEarlyPlaylist();
        if (last) {
            debugLog("StationScreen: back to the station played last, %s", last->stationId.c_str());
            // Played before the switch, so that the player finds its station when it comes up; a
            // station already playing (created from a search before the list was first shown) plays on.
            if (last != m_shell.phone().m_pCurrentStation)
                m_shell.phone().playStation(last);
            m_shell.invalidate();
            m_shell.switchScreen(SCREEN_PLAYER);
            return;
        }
    }
    // The list may have changed while another screen was shown.
    m_iSelected = std::min(m_iSelected, stationCount() - 1);
    setState(STATE_LIST);
    updateNavPad();
}

void StationScreen::deactivate()
{
    stopMarquee();
}

void StationScreen::handleResize()
{
    // The rows move: the marquee starts again on the highlighted row at the next paint.
    stopMarquee();
    // The dialog is rebuilt for the new size, with the text typed so far kept and put back.
    if (m_pDialog && m_state == STATE_RENAME) {
        keepRenameText();
        openRenameDialog();
    }
}

VelmaraStation* StationScreen::lookupStation()
{
    // The station played last wins; without one, only the listener's own service falls back to the
    // first station.
    if (VelmaraStation* last = m_shell.phone().lastPlayedStation())
        return last;
    // The listener's own music plays from the first start on, with no key to press: the first station.
    if (m_shell.ownService() && stationCount() > 0)
        return m_shell.phone().stationAt(0);
    return nullptr;
}

void StationScreen::showPlayer()
{
    m_shell.switchScreen(SCREEN_PLAYER);
    // Only a WMPPlayer is resumed, and only when it is paused; the screen switches first either
    // way.
    if (auto* player = dynamic_cast<WMPPlayer*>(m_shell.phone().player()); player && player->isPaused())
        player->play();
}

void StationScreen::playSelected()
{
    VelmaraStation* station = selectedStation();
    // A null station means the create row, which goes to the search screen to make a new station.
    if (!station) {
        m_shell.switchScreen(SCREEN_SEARCH);
    } else if (station == m_shell.phone().m_pCurrentStation) {
        showPlayer();
    } else {
        // The first-activation jump is dropped once the listener has picked a station.
        m_bFirstActivation = false;
        m_shell.phone().playStation(station);
        m_shell.invalidate();
        m_shell.switchScreen(SCREEN_PLAYER);
    }
}

void StationScreen::moveUp()
{
    const int count = stationCount();
    // Up from the create row wraps to the last station and scrolls to the end: 10 stations and 4
    // visible rows give a first row of 6.
    if (--m_iSelected < kCreateRow) {
        m_iSelected = count - 1;
        m_iFirstRow = std::max(0, count - m_iVisibleRows);
    } else if (m_iSelected >= 0 && m_iSelected < m_iFirstRow) {
        m_iFirstRow = m_iSelected;
    }
    stopMarquee();
}

void StationScreen::moveDown()
{
    // Down past the last station wraps to the create row and scrolls back to the top.
    if (++m_iSelected >= stationCount()) {
        m_iSelected = kCreateRow;
        m_iFirstRow = 0;
    } else if (m_iSelected - m_iFirstRow >= m_iVisibleRows) {
        ++m_iFirstRow;
    }
    stopMarquee();
}

bool StationScreen::handleKey(std::uintptr_t key)
{
    switch (m_state) {
    case STATE_LIST:
        // The list handles every key and always returns true, repainting with fresh pad and soft
        // keys.
        if (key == VK_RIGHT || key == VK_RETURN || key == kSelectKey) {
            playSelected();
        } else if (key == VK_ESCAPE || key == VK_LEFT) {
            if (m_shell.phone().m_pCurrentStation)
                showPlayer();
        } else if (key == VK_UP) {
            moveUp();
        } else if (key == VK_DOWN) {
            moveDown();
        } else if (key == VK_F1) {
            if (stationCount() == 0)
                m_shell.switchScreen(SCREEN_SEARCH);
            else if (m_shell.phone().m_pCurrentStation)
                showPlayer();
        } else if (key == VK_F2) {
            setState(STATE_MENU);
        }
        updateNavPad();
        updateSoftKeys();
        m_shell.invalidate();
        return true;
    case STATE_MENU:
        if (key == VK_F1 || key == VK_ESCAPE || key == VK_LEFT || key == VK_RIGHT)
            setState(STATE_LIST);
        else if (key == VK_F2 || key == VK_RETURN)
            m_menu.activate();
        else
            m_menu.handleKey(key);
        return true;
    case STATE_CONFIRM_DELETE:
        // Any other key breaks out to the message scrolling after the switch.
        if (key == VK_ESCAPE || key == VK_F1)
            setState(STATE_LIST);
        else if (key == VK_F2)
            deleteStation();
        else
            break;
        return true;
    case STATE_RENAME:
        if (key == VK_F1) {
            m_strRenameText.clear();
            setState(STATE_LIST);
        } else if (key == VK_F2 || key == VK_RETURN) {
            submitRename();
        } else {
            // Other keys are left unhandled while the dialog is open.
            return false;
        }
        return true;
    case STATE_DELETE_FAILED:
    case STATE_RENAME_FAILED:
    case STATE_DELETE_MAINTENANCE:
    case STATE_RENAME_MAINTENANCE:
        // Only OK or Return closes a failure or maintenance message; up and down fall through to
        // scrolling.
        if (key != VK_F2 && key != VK_RETURN)
            break;
        setState(STATE_LIST);
        return true;
    case STATE_NETWORK_FAILURE:
        // A playlist that could not be fetched may come at a second try; Back returns to the list.
        if (key == VK_F1 && m_shell.phone().m_pCurrentStation) {
            m_shell.phone().startGetTracks();
            setState(STATE_LIST);
            return true;
        }
        if (key == VK_ESCAPE || key == VK_F1) {
            setState(STATE_LIST);
            return true;
        }
        if (key != VK_F2 && key != VK_RETURN)
            break;
        m_shell.exitApplication();
        return true;
    case STATE_CONFIRM_EXIT:
        if (key == VK_F1)
            setState(STATE_LIST);
        else if (key == VK_F2 || key == VK_RETURN)
            m_shell.exitApplication();
        else
            break;
        return true;
    default:
        return false;
    }
    // A message longer than the screen scrolls, as message text does elsewhere.
    if (isMessageState(m_state) && (key == VK_UP || key == VK_DOWN) && m_bScrollable) {
        scrollText(key == VK_DOWN ? kScrollDown : kScrollUp);
        m_shell.invalidate();
        return true;
    }
    return false;
}

bool StationScreen::handleTap(std::uintptr_t wParam, std::intptr_t lParam)
{
    // The tap point is packed in lParam: 0x00500020 gives x 32 and y 80.
    const int x = static_cast<int>(lParam & 0xFFFF);
    const int y = static_cast<int>((lParam >> 16) & 0xFFFF);
    // In the menu, a tap inside it goes to the menu and any other tap only reaches the soft keys.
    if (m_state == STATE_MENU) {
        if (isPointInRect(x, y, m_menu.rect()))
            return m_menu.handleTap(wParam, lParam);
        return handleSoftKeyTap(x, y);
    }
    if (m_state != STATE_LIST)
        return Screen::handleTap(wParam, lParam);
    if (handleNavPadTap(x, y) || handleSoftKeyTap(x, y))
        return true;
    // stationCount() serves as the no-row value, since no drawn row has that index.
    int tapped = stationCount();
    if (isPointInRect(x, y, m_createRow)) {
        tapped = kCreateRow;
    } else {
        for (int i = m_iFirstRow; i < stationCount() && i < static_cast<int>(m_aStationRows.size()); ++i) {
            // Rows not drawn this paint are empty and never match.
            if (!m_aStationRows[static_cast<std::size_t>(i)].empty() &&
                isPointInRect(x, y, m_aStationRows[static_cast<std::size_t>(i)])) {
                tapped = i;
                break;
            }
        }
    }
    if (tapped == stationCount())
        return false;
    if (tapped != m_iSelected)
        stopMarquee();
    m_iSelected = tapped;
    // The listener sees the row light up before the screen changes.
    m_shell.invalidate();
    m_shell.updateWindow();
    // The pause keeps the new highlight on screen briefly before playSelected switches screens.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    playSelected();
    return true;
}

std::intptr_t StationScreen::handleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t)
{
    const auto code = static_cast<ResultCode>(wParam);
    switch (message) {
    case WM_TIMER:
        if (wParam == kMarqueeTimer)
            tickMarquee();
        return 0;
    case UM_TRACKS_DONE:
        // Only failures reach handleError; a successful track fetch needs nothing from this
        // screen.
        if (code != VELMARA_SUCCESS)
            handleError(code);
        return 0;
    case UM_DELETE_STATION_DONE:
        handleDeleteDone(code);
        return 0;
    case UM_RENAME_STATION_DONE:
        handleRenameDone(code);
        return 0;
    case UM_WIDGET_COMMAND:
        // A command is the open menu's; one that arrives after the menu closed is dropped.
        if (m_state == STATE_MENU)
            runCommand(static_cast<int>(wParam));
        return 0;
    default:
        return 0;
    }
}

void StationScreen::handleError(ResultCode code)
{
    // Both network and station list failures become the network failure message, which offers a
    // retry.
    if (code == VELMARA_ERROR_NETWORK || code == ERROR_STATION_LIST_UNAVAILABLE)
        setState(STATE_NETWORK_FAILURE);
    else if (code == kUnusedResultCode)
        assertionFailed(__FILE__, __LINE__, "false");
    else
        debugLog("StationScreen::handleError: unknown error");
}

void StationScreen::rebuildMenu()
{
    m_menu.clear();
    // The delete and rename items appear only when a station is highlighted, each enabled by that
    // station's own flag, followed by an item with no text and command -1.
    if (const VelmaraStation* station = selectedStation()) {
        m_menu.addItem("Delete Selected Station", CMD_DELETE, station->allowDelete);
        m_menu.addItem("Rename Selected Station", CMD_RENAME, station->allowRename);
        m_menu.addItem(std::nullopt, -1);
    }
    m_menu.addItem("Explicit Content Filter", CMD_EXPLICIT);
    m_menu.addItem("About", CMD_ABOUT);
    m_menu.addItem("Exit Velmara", CMD_EXIT);
}

void StationScreen::runCommand(int command)
{
    switch (command) {
    case CMD_DELETE:
        m_pStationToDelete = selectedStation();
        if (!m_pStationToDelete)
            assertionFailed(__FILE__, __LINE__, "station != 0");
        setState(STATE_CONFIRM_DELETE);
        break;
    case CMD_RENAME:
        setState(STATE_RENAME);
        break;
    case CMD_EXPLICIT:
        m_shell.switchScreen(SCREEN_EXPLICIT);
        break;
    case CMD_ABOUT:
        m_shell.switchScreen(SCREEN_HELP);
        // The screen switch comes first, then the help screen is told to come back here.
        if (auto* help = dynamic_cast<HelpScreen*>(m_shell.screenAt(SCREEN_HELP)))
            help->setReturnScreen(SCREEN_STATIONS);
        break;
    case CMD_EXIT:
        setState(STATE_CONFIRM_EXIT);
        break;
    default:
        break;
    }
}

void StationScreen::deleteStation()
{
    VelmaraStation* station = m_pStationToDelete;
    if (!station)
        assertionFailed(__FILE__, __LINE__, "station != 0");
    VelmaraPhone& phone = m_shell.phone();
    // Deleting the playing station stops and closes the player and drops its tracks before the
    // delete starts, so nothing keeps playing a station that may be gone.
    if (station == phone.m_pCurrentStation) {
        if (MediaPlayer* player = phone.player()) {
            player->stop();
            player->close();
        }
        // A playlist still on its way for the station finds its queue gone and is dropped.
        phone.clearTracks();
        phone.m_pCurrentStation = nullptr;
    }
    phone.startDeleteStation(station);
    // The waiting state makes paint show the connecting screen and lets handleDeleteDone accept
    // the result.
    setState(STATE_DELETING);
}

void StationScreen::handleDeleteDone(ResultCode code)
{
    // A result that arrives after the state has moved on is ignored.
    if (m_state != STATE_DELETING)
        return;
    if (code == VELMARA_SUCCESS) {
        VelmaraPhone& phone = m_shell.phone();
        // The station is removed only if it is still in the list.
        for (int i = 0; i < phone.stationCount(); ++i) {
            if (phone.stationAt(i) == m_pStationToDelete) {
                phone.removeStation(m_pStationToDelete);
                break;
            }
        }
        m_pStationToDelete = nullptr;
        // The highlight moves one row up: index 3 becomes 2, and index 0 becomes the create row.
        m_iSelected = std::max(kCreateRow, m_iSelected - 1);
        setState(STATE_LIST);
    } else if (code == ERROR_MAINTENANCE_MODE) {
        setState(STATE_DELETE_MAINTENANCE);
    } else {
        setState(STATE_DELETE_FAILED);
    }
}

void StationScreen::openRenameDialog()
{
    // A wider than tall screen takes the landscape dialog.
    const bool landscape = m_shell.screenWidth() > m_shell.screenHeight();
    showDialog(landscape ? kLandscapeRenameDialog : kPortraitRenameDialog);
    // When the dialog cannot be shown nothing else is set up and text entry stays off.
    if (!m_pDialog)
        return;
    placeTextEntryDialog();
    useHandsetEditKeys();
    // Text kept from a failed rename or a resize is put back into the new dialog.
    if (!m_strRenameText.empty())
        m_pDialog->setItemText(kRenameEditId, m_strRenameText);
    m_pDialog->focus(kRenameEditId);
    m_shell.setTextEntryActive(true);
}

void StationScreen::keepRenameText()
{
    if (m_pDialog && m_pDialog->hasItem(kRenameEditId))
        m_strRenameText = m_pDialog->itemText(kRenameEditId);
}

void StationScreen::submitRename()
{
    if (!m_pDialog)
        assertionFailed(__FILE__, __LINE__, "m_hDialog != 0");
    // The text is read before setState closes the dialog, which would lose it.
    keepRenameText();
    const std::u32string typed = toCodePoints(m_strRenameText);
    // The name is cut to 127 code points, not bytes, so a multibyte character is never split.
    const std::string name = fromCodePoints(std::u32string_view(typed).substr(0, kMaxNameLength));
    // An empty name counts as a failed rename and is never sent.
    if (name.empty()) {
        setState(STATE_RENAME_FAILED);
        return;
    }
    VelmaraPhone& phone = m_shell.phone();
    // The target and new name are stored on the phone before the rename starts, and
    // handleRenameDone reads them from there.
    phone.m_pStationToRename = selectedStation();
    if (!phone.m_pStationToRename)
        assertionFailed(__FILE__, __LINE__, "g_Velmara->m_pStationToRename != 0");
    phone.m_strNewStationName = name;
    // The waiting state is set before the request starts, so handleRenameDone sees it whenever the
    // result arrives.
    setState(STATE_RENAMING);
    phone.startRenameStation();
}

void StationScreen::handleRenameDone(ResultCode code)
{
    if (m_state != STATE_RENAMING)
        return;
    if (code == VELMARA_SUCCESS) {
        VelmaraPhone& phone = m_shell.phone();
        // The new name is applied only if the station is still in the list.
        for (int i = 0; i < phone.stationCount(); ++i) {
            if (phone.stationAt(i) == phone.m_pStationToRename) {
                phone.m_pStationToRename->stationName = phone.m_strNewStationName;
                break;
            }
        }
        // The typed text is cleared only on success; after a failure it fills the next rename
        // dialog.
        m_strRenameText.clear();
        setState(STATE_LIST);
    } else if (code == ERROR_MAINTENANCE_MODE) {
        setState(STATE_RENAME_MAINTENANCE);
    } else {
        setState(STATE_RENAME_FAILED);
    }
}

void StationScreen::startMarquee(const std::string& text, const platform::Rect& rect, int textWidth)
{
    // A running marquee is left alone; drawStationRow stops it first when its row or text has
    // changed.
    if (m_marquee.running())
        return;
    m_marquee.start(text, rect, textWidth);
    // The marquee rectangle is registered with the shell so that paint can redraw just that
    // rectangle on each tick.
    m_shell.setPartialRect(1, rect);
    m_shell.setTimer(kMarqueeTimer, kMarqueePeriod);
}

void StationScreen::stopMarquee()
{
    m_shell.killTimer(kMarqueeTimer);
    m_marquee.stop();
    // All -1 clears the registered marquee rectangle.
    m_shell.setPartialRect(1, {-1, -1, -1, -1});
}

void StationScreen::tickMarquee()
{
    // Only the marquee rectangle is repainted, and only when tick reports a change, which paint
    // serves through its marquee fast path.
    if (m_marquee.tick())
        m_shell.invalidate(m_marquee.rect());
}
