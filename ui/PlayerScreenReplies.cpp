/*
 * Turns the menu's posted commands into service requests and the service's completion messages
 * into screen states. runCommand hands track commands to startTrackRequest, which shows a busy
 * state, counts the request by kind and starts a worker. handleCompletion matches each reply
 * against those counters, or for explanations against the session's latest request, drops stale
 * ones and moves to a result or failure page. m_iRetry remembers what retry() repeats from a
 * failure page.
 */
#include "base/DebugLog.h"
#include "base/Messages.h"
#include "base/ReconnectText.h"
#include "session/VelmaraPhone.h"
#include "ui/HelpScreen.h"
#include "ui/PlayerScreen.h"
#include "ui/ScreenIndex.h"
#include "ui/Shell.h"

#include <utility>

// The player's menu commands, the requests they start and the completions that end them.

namespace {

// A code without a name that the service's clients count as a network failure.
constexpr ResultCode kUnnamedNetworkFailure = 100004;

} // namespace

void PlayerScreen::retry()
{
    // Cleared before acting, so a second Retry without a new failure does not repeat the request
    // again.
    const int what = std::exchange(m_iRetry, -1);
    debugLog("PlayerScreen: retry %d", what);
    if (what != kRetryTracks) {
        // A menu value maps back to its busy state: explain to explaining, either bookmark to
        // bookmarking, anything else to creating a station.
        startTrackRequest(what == CMD_EXPLAIN                                        ? STATE_EXPLAINING
                          : what == CMD_BOOKMARK_SONG || what == CMD_BOOKMARK_ARTIST ? STATE_BOOKMARKING
                                                                                     : STATE_CREATING_STATION,
                          what);
        return;
    }
    m_shell.phone().startGetTracks();
    // After the fetch restarts the screen plays on if a track is still there, else it waits.
    setState(hasCurrentTrack() ? STATE_PLAYING : STATE_WAITING);
}

void PlayerScreen::handleError(ResultCode code)
{
    // These codes show the network page without recording an error code; any other code is kept
    // for the error line.
    if (code == VELMARA_ERROR_NETWORK || code == kUnnamedNetworkFailure ||
        code == VELMARA_ERROR_NOT_SIGNED_IN) {
        setState(STATE_NETWORK_FAILURE);
        return;
    }
    m_iErrorCode = code;
    debugLog("PlayerScreen::handleError: unhandled error");
    setState(STATE_ERROR);
}

std::intptr_t PlayerScreen::handleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam == kProgressTimer)
            onProgressTick();
        return 0;
    case UM_WIDGET_COMMAND:
        // A choice the menu posted before it closed is not acted on.
        if (m_state == STATE_MENU)
            runCommand(static_cast<int>(wParam));
        return 0;
    default:
        // Every other message is read as a completion, with wParam as its result code.
        handleCompletion(message, static_cast<ResultCode>(wParam), lParam);
        return 0;
    }
}

void PlayerScreen::runCommand(int command)
{
    switch (command) {
    case CMD_BOOKMARK_SONG:
    case CMD_BOOKMARK_ARTIST:
        startTrackRequest(STATE_BOOKMARKING, command);
        break;
    case CMD_STATION_FROM_SONG:
    case CMD_STATION_FROM_ARTIST:
        startTrackRequest(STATE_CREATING_STATION, command);
        break;
    case CMD_EXPLAIN:
        startTrackRequest(STATE_EXPLAINING, command);
        break;
    case CMD_ABOUT:
        m_shell.switchScreen(SCREEN_HELP);
        // The return screen is set only when the help screen really is a HelpScreen.
        if (auto* help = dynamic_cast<HelpScreen*>(m_shell.screenAt(SCREEN_HELP)))
            help->setReturnScreen(SCREEN_PLAYER);
        break;
    case CMD_EXIT:
        setState(STATE_CONFIRM_EXIT);
        break;
    default:
        break;
    }
}

void PlayerScreen::startTrackRequest(int busyState, int command)
{
    // The busy state is shown before the lookup; with no selected track the screen drops straight
    // back to playing.
    setState(busyState);
    VelmaraPhone& phone = m_shell.phone();
    VelmaraTrack* track = nullptr;
    {
        std::lock_guard lock(phone.m_csQueue);
        track = phone.trackAt(m_iSelectedTrack);
    }
    if (!track) {
        debugLog("PlayerScreen: no selected track for menu command %d", command);
        setState(STATE_PLAYING);
        return;
    }
    // Workers start with the lock released; each copies what it needs of the track under the lock.
    switch (command) {
    case CMD_BOOKMARK_SONG:
    case CMD_BOOKMARK_ARTIST:
        // The counter rises before the worker starts and falls in isLastReply when a reply comes.
        ++m_iBookmarkRequests;
        phone.startCreateBookmark(track, command == CMD_BOOKMARK_ARTIST);
        break;
    case CMD_STATION_FROM_SONG:
    case CMD_STATION_FROM_ARTIST:
        ++m_iStationRequests;
        phone.startCreateStationFromTrack(track, command == CMD_STATION_FROM_ARTIST);
        break;
    default:
        ++m_iExplanationRequests;
        phone.startGetExplanation(track);
        break;
    }
}

bool PlayerScreen::isLastReply(int& outstanding)
{
    // Two bookmarks asked in a row set the counter to 2: the first reply drops it to 1 and is
    // ignored, the second drops it to 0 and is shown. A reply while the counter is 0 is always
    // ignored.
    if (outstanding == 0)
        return false;
    return --outstanding == 0;
}

void PlayerScreen::handleCompletion(std::uint32_t message, ResultCode code, std::intptr_t lParam)
{
    VelmaraPhone& phone = m_shell.phone();
    const bool success = code == VELMARA_SUCCESS;
    switch (message) {
    case UM_TRACKS_DONE:
        if (!success) {
            // Retry on the network page then restarts the track fetch.
            m_iRetry = kRetryTracks;
            setState(STATE_NETWORK_FAILURE);
        } else if (m_state == STATE_RECONNECTING) {
            setState(STATE_WAITING);
        }
        break;
    case UM_RECONNECT_WAIT:
        setState(STATE_RECONNECTING);
        // The completion's code carries the wait value that reconnectingText turns into the page's
        // text.
        m_strMessage = reconnectingText(static_cast<unsigned long>(code));
        m_shell.invalidate();
        break;
    case UM_ALBUM_ART_DONE:
        m_shell.invalidate();
        break;
    case UM_FEEDBACK_DONE:
        // The session has applied the rating already; the screen shows it or the refusal.
        if (success) {
            m_shell.invalidate();
        } else if (code == ERROR_MAINTENANCE_MODE) {
            setState(STATE_RATING_MAINTENANCE);
        } else {
            // The rating stands as the session left it; there is nothing to repeat, only Back.
            m_iRetry = -1;
            m_iErrorCode = code;
            setState(STATE_ERROR);
        }
        break;
    case UM_CREATE_STATION_DONE:
        if (!isLastReply(m_iStationRequests)) {
            debugLog("PlayerScreen: a station creation this screen no longer waits for, dropped");
            break;
        }
        if (success) {
            VelmaraStation* station = phone.m_pLastMatchedStation;
            if (!station) {
                debugLog("PlayerScreen: station creation succeeded without a station");
                setState(STATE_CREATE_FAILED);
                break;
            }
            // Busy until the new station's first track plays.
            phone.playStation(station);
            // Selection and last slide at -1 clear the row: drawPlaying draws no slide and
            // progressStripOf returns no strip.
            m_iSelectedTrack = -1;
            m_iLastSlide = -1;
            m_shell.invalidate();
        } else if (code == VELMARA_ERROR_STATION_EXISTS) {
            setState(STATE_STATION_EXISTS);
        } else if (code == ERROR_MAX_STATIONS_REACHED) {
            setState(STATE_STATION_LIMIT);
        } else if (code == ERROR_MAINTENANCE_MODE) {
            setState(STATE_CREATE_MAINTENANCE);
        } else {
            setState(STATE_CREATE_FAILED);
        }
        break;
    case UM_EXPLANATION_DONE:
        // Replies may come in any order: the one for the track asked about last is the answer.
        if (m_iExplanationRequests == 0 || !phone.isLatestExplanation(lParam)) {
            debugLog("PlayerScreen: an explanation this screen no longer waits for, dropped");
            break;
        }
        // Reset rather than decremented: once the latest answer is in, any earlier reply still on
        // its way is dropped by the zero test.
        m_iExplanationRequests = 0;
        if (success) {
            setState(STATE_EXPLAINED);
        } else {
            m_iRetry = CMD_EXPLAIN;
            handleError(code);
        }
        break;
    case UM_BOOKMARK_DONE:
        if (!isLastReply(m_iBookmarkRequests)) {
            debugLog("PlayerScreen: a bookmark this screen no longer waits for, dropped");
            break;
        }
        if (success)
            setState(STATE_BOOKMARKED);
        else
            setState(code == ERROR_MAINTENANCE_MODE ? STATE_BOOKMARK_MAINTENANCE : STATE_BOOKMARK_FAILED);
        break;
    case UM_DISASSOCIATE_DEVICE_DONE:
        if (success) {
            // Signing off comes before the switch so the login screen starts without a session; on
            // failure Retry repeats nothing.
            phone.signOff();
            m_shell.switchScreen(SCREEN_LOGIN);
        } else {
            m_iRetry = -1;
            handleError(code);
        }
        break;
    default:
        break;
    }
}
