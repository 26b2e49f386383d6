/*
 * Runs the player screen as a state machine whose states index kStates. Each row gives the state's
 * soft keys, message and look, and setState applies a row, rebuilding the menu or nav pad where
 * the state needs it. handleKey dispatches keys by state. The session's playback notifications
 * move the selected track and the rightmost shown slide. Every read of the track queue holds the
 * session's m_csQueue lock. Soft keys and repaints are touched only while this screen is current.
 * The progress timer runs between activate and deactivate and repaints only the progress strip.
 */
#include "ui/PlayerScreen.h"

#include "base/DebugLog.h"
#include "base/KeyCodes.h"
#include "base/MessageTable.h"
#include "base/Settings.h"
#include "base/TextUtils.h"
#include "platform/Browser.h"
#include "player/WMPPlayer.h"
#include "session/VelmaraPhone.h"
#include "ui/ImageIds.h"
#include "ui/NavPad.h"
#include "ui/ScreenIndex.h"
#include "ui/Shell.h"
#include "ui/SoftKeyBar.h"

#include <algorithm>
#include <array>

namespace {

// Banner click-through addresses shorter than this cannot name a page.
constexpr std::size_t kMinClickUrlLength = 11;
// Explanations are cut to this many code points rather than bytes, so no multi-byte character is
// split.
constexpr std::size_t kMaxMessageCharacters = 1023;

using Look = PlayerScreen::Look;

// One row per state: its soft keys, its message and how it is drawn. The playing state's soft keys
// follow the selected track instead.
struct StateRow
{
    int left;
    int right;
    int message;
    Look look;
};

// Marks state numbers without a page. setState ignores a state whose look is None, and rowOf
// returns this row for numbers outside the table.
constexpr StateRow kNoState{IMG_NONE, IMG_NONE, 0, Look::None};

// Indexed by state number, so the rows must stay in the order of the state constants; 12 and 13
// have no page.
constexpr std::array<StateRow, 22> kStates = {{
    {IMG_NONE, IMG_NONE, 0, Look::Busy},                              // 0 waiting for playback
    {IMG_NONE, IMG_NONE, 0, Look::Playing},                           // 1 playing
    {IMG_KEY_CANCEL, IMG_KEY_SELECT, 0, Look::Menu},                  // 2 menu
    {IMG_NONE, IMG_NONE, 0, Look::Busy},                              // 3 bookmarking
    {IMG_NONE, IMG_KEY_OK, MSG_BOOKMARK_CREATED, Look::Message},      // 4
    {IMG_NONE, IMG_KEY_OK, MSG_BOOKMARK_FAILED, Look::Message},       // 5
    {IMG_NONE, IMG_NONE, 0, Look::Busy},                              // 6 explaining
    {IMG_NONE, IMG_KEY_OK, 0, Look::Message},                         // 7 the explanation
    {IMG_NONE, IMG_NONE, 0, Look::Busy},                              // 8 creating a station
    {IMG_NONE, IMG_KEY_OK, MSG_CREATE_STATION_FAILED, Look::Message}, // 9
    {IMG_NONE, IMG_KEY_OK, MSG_MAX_STATIONS, Look::Message},          // 10
    {IMG_NONE, IMG_KEY_OK, MSG_SKIP_LIMIT, Look::Message},            // 11
    kNoState,
    kNoState,
    {IMG_NONE, IMG_KEY_OK, MSG_STATION_EXISTS, Look::Message},        // 14
    {IMG_NONE, IMG_KEY_EXIT, MSG_NETWORK_ERROR, Look::Message},       // 15
    {IMG_KEY_CANCEL, IMG_KEY_EXIT, MSG_CONFIRM_EXIT, Look::Message},  // 16
    {IMG_NONE, IMG_KEY_OK, MSG_MAINTENANCE_CREATE, Look::Message},    // 17
    {IMG_NONE, IMG_KEY_OK, MSG_MAINTENANCE_BOOKMARKS, Look::Message}, // 18
    {IMG_NONE, IMG_KEY_OK, MSG_MAINTENANCE_RATING, Look::Message},    // 19
    {IMG_NONE, IMG_KEY_EXIT, MSG_UNEXPECTED_ERROR, Look::Message},    // 20
    {IMG_KEY_RETRY, IMG_KEY_EXIT, 0, Look::Message}, // 21 reconnecting, its text set with the pause
}};

const StateRow& rowOf(int state)
{
    if (state < 0 || state >= static_cast<int>(kStates.size()))
        return kNoState;
    return kStates[static_cast<std::size_t>(state)];
}

bool isOk(std::uintptr_t key)
{
    // Return and F2 both confirm, matching the OK and Exit keys the rows put on the right.
    return key == VK_RETURN || key == VK_F2;
}

} // namespace

PlayerScreen::PlayerScreen(Shell& shell) : Screen(shell), m_menu(shell)
{
    // Built at once, so the menu holds items even before the first switch to STATE_MENU rebuilds
    // it.
    buildMenu();
}

PlayerScreen::Look PlayerScreen::lookOf(int state)
{
    return rowOf(state).look;
}

WMPPlayer* PlayerScreen::player() const
{
    // Null when the session has no player or its player is not a WMPPlayer; every caller checks.
    return dynamic_cast<WMPPlayer*>(m_shell.phone().player());
}

void PlayerScreen::activate()
{
    m_shell.focusMainWindow();
    const int last = m_shell.phone().lastPlayedTrackIndex();
    // Selection and rightmost slide both start on the last played track, so that track sits in
    // slot 0.
    m_iSelectedTrack = last;
    m_iLastSlide = last;
    const WMPPlayer* media = player();
    // Starts in playing only when the player is active and its status is a recognised kind.
    // Otherwise it waits, and playbackStarted ends the wait.
    const bool playing = media && media->isActive() &&
                         WMPPlayer::classifyStatus(media->statusText()) != WMPPlayer::StatusKind::Other;
    m_shell.setTimer(kProgressTimer, std::chrono::milliseconds(kProgressPeriodMs));
    setState(playing ? STATE_PLAYING : STATE_WAITING);
}

void PlayerScreen::deactivate()
{
    m_shell.killTimer(kProgressTimer);
    // Takes the progress strip out of partial repainting as the screen leaves.
    m_shell.setPartialRect(kProgressPartialSlot, {-1, -1, -1, -1});
    // Whatever was asked for is no longer on the screen; its reply must not land on what shows next.
    m_iBookmarkRequests = 0;
    m_iExplanationRequests = 0;
    m_iStationRequests = 0;
}

void PlayerScreen::setState(int state)
{
    const StateRow& row = rowOf(state);
    // State 12, state 13 or an out-of-range number changes nothing at all.
    if (row.look == Look::None)
        return;
    // The soft-key bar belongs to whichever screen shows. A state set while another screen is
    // current changes only this screen's own fields.
    const bool current = m_shell.currentScreenIndex() == SCREEN_PLAYER;
    if (current) {
        if (state == STATE_PLAYING) {
            setPlayingSoftKeys();
        } else {
            // A failure that may pass offers Retry; one with nothing to repeat (a refused rating)
            // offers Back to what plays.
            const bool failure = state == STATE_NETWORK_FAILURE || state == STATE_ERROR;
            // On a network failure: m_iRetry 2 gives Retry. m_iRetry -1 with a current track gives
            // Back. With neither, the row's left key stays, which for state 15 is none.
            const int left = !failure            ? row.left
                             : m_iRetry >= 0     ? IMG_KEY_RETRY
                             : hasCurrentTrack() ? IMG_KEY_BACK
                                                 : row.left;
            m_shell.softKeys().setLeft(left);
            m_shell.softKeys().setRight(row.right);
        }
    }
    if (row.message != 0)
        setMessage(row.message);
    if (state == STATE_EXPLAINED) {
        // Converted to code points before cutting: an explanation of 1500 characters keeps its
        // first 1023.
        const std::u32string text = toCodePoints(m_shell.phone().m_strExplanation);
        m_strMessage = fromCodePoints(std::u32string_view(text).substr(0, kMaxMessageCharacters));
    }
    if (state == STATE_MENU)
        buildMenu();
    // Each new state shows its text from the first line.
    m_iFirstLine = 0;
    m_state = state;
    debugLog("PlayerScreen: state %d", state);
    // Only these states refresh the nav pad here; handleKey refreshes it after every key as well.
    if (state == STATE_WAITING || state == STATE_PLAYING || state == STATE_MENU ||
        state == STATE_CREATING_STATION)
        updateNavPad();
    if (current)
        m_shell.invalidate();
}

bool PlayerScreen::hasCurrentTrack() const
{
    VelmaraPhone& phone = m_shell.phone();
    std::lock_guard lock(phone.m_csQueue);
    return phone.currentTrack() != nullptr;
}

void PlayerScreen::setPlayingSoftKeys()
{
    bool rateable = false;
    {
        VelmaraPhone& phone = m_shell.phone();
        std::lock_guard lock(phone.m_csQueue);
        const VelmaraTrack* track = phone.trackAt(m_iSelectedTrack);
        // A track that takes no feedback shows no thumbs. F1 and F2 still reach rateSelected, and
        // the session refuses them.
        rateable = track && track->allowFeedback;
    }
    m_shell.softKeys().setLeft(rateable ? IMG_KEY_THUMB_DOWN : IMG_NONE);
    m_shell.softKeys().setRight(rateable ? IMG_KEY_THUMB_UP : IMG_NONE);
}

void PlayerScreen::updateNavPad()
{
    if (m_shell.currentScreenIndex() != SCREEN_PLAYER)
        return;
    VelmaraPhone& phone = m_shell.phone();
    int right = IMG_NAV_RIGHT_ARROW;
    {
        std::lock_guard lock(phone.m_csQueue);
        // Skip is offered only on the track now playing, and an ad shows a blank there instead. On
        // an older track the right zone browses forward.
        if (m_iSelectedTrack >= 0 && m_iSelectedTrack == phone.m_iCurrentTrack) {
            const VelmaraTrack* track = phone.trackAt(m_iSelectedTrack);
            right = track && track->m_bIsAd ? IMG_BLANK : IMG_NAV_SKIP;
        }
    }
    const WMPPlayer* media = player();
    const int centre = media && media->isPaused() ? IMG_NAV_PLAY : IMG_NAV_PAUSE;
    // On track 0 there is nothing further back.
    const int left = m_iSelectedTrack == 0 ? IMG_NONE : IMG_NAV_LEFT_ARROW;
    m_shell.navPad().setImages(IMG_NAV_STATIONS, left, centre, right, IMG_NAV_MENU);
}

void PlayerScreen::buildMenu()
{
    bool trackActions = true;
    {
        VelmaraPhone& phone = m_shell.phone();
        std::lock_guard lock(phone.m_csQueue);
        const VelmaraTrack* track = phone.trackAt(m_iSelectedTrack);
        // With no track selected, the track items stay enabled.
        trackActions = !track || !track->m_bIsAd;
    }
    m_menu.clear();
    // An ad greys the track's items out rather than dropping them, so that each digit keeps its item
    // and a "2" meant for a bookmark never lands on Exit.
    m_menu.addItem("Bookmark this song", CMD_BOOKMARK_SONG, trackActions);
    m_menu.addItem("Bookmark this artist", CMD_BOOKMARK_ARTIST, trackActions);
    m_menu.addItem("Create station from this song", CMD_STATION_FROM_SONG, trackActions);
    m_menu.addItem("Create station from this artist", CMD_STATION_FROM_ARTIST, trackActions);
    m_menu.addItem("Why did you play this song?", CMD_EXPLAIN, trackActions);
    // A separator: no text and command -1.
    m_menu.addItem(std::nullopt, -1);
    m_menu.addItem("About", CMD_ABOUT);
    m_menu.addItem("Exit Velmara", CMD_EXIT);
}

bool PlayerScreen::handleKey(std::uintptr_t key)
{
    bool repaint = true;
    switch (m_state) {
    case STATE_PLAYING:
        handlePlayingKey(key);
        break;
    case STATE_MENU:
        // Escape, either arrow or F1 close the menu. Every other key, digits included, goes to the
        // menu.
        if (key == VK_ESCAPE || key == VK_LEFT || key == VK_RIGHT || key == VK_F1) {
            setState(STATE_PLAYING);
        } else {
            // The menu repaints only itself.
            m_menu.handleKey(key);
            repaint = false;
        }
        break;
    case STATE_BOOKMARKED:
    case STATE_BOOKMARK_FAILED:
    case STATE_EXPLAINED:
    case STATE_CREATE_FAILED:
    case STATE_STATION_LIMIT:
    case STATE_SKIP_LIMIT:
    case STATE_STATION_EXISTS:
    case STATE_CREATE_MAINTENANCE:
    case STATE_BOOKMARK_MAINTENANCE:
    case STATE_RATING_MAINTENANCE:
        // Message pages close only on OK; other keys leave the page as it is.
        if (isOk(key))
            setState(STATE_PLAYING);
        break;
    case STATE_NETWORK_FAILURE:
    case STATE_ERROR:
        // A failure that may pass: Retry repeats what failed, Back returns to the player while
        // something plays, Exit stays.
        if (key == VK_F1 && m_iRetry >= 0)
            retry();
        else if ((key == VK_ESCAPE || key == VK_F1) && hasCurrentTrack())
            setState(STATE_PLAYING);
        else if (isOk(key))
            m_shell.exitApplication();
        break;
    case STATE_RECONNECTING:
        // As on the other pages of a failure that may pass: Retry now on the left, Exit on the right.
        if (key == VK_F1)
            m_shell.phone().reconnectNow();
        else if (isOk(key))
            m_shell.exitApplication();
        break;
    case STATE_CONFIRM_EXIT:
        if (isOk(key))
            m_shell.exitApplication();
        else if (key == VK_F1)
            setState(STATE_PLAYING);
        break;
    // The busy states: waiting, bookmarking, explaining and creating a station.
    default:
        // Busy: nothing acts until the completion arrives.
        break;
    }
    // Refreshed after every key, because pausing, browsing and skipping change what the zones
    // show.
    updateNavPad();
    if (repaint && m_shell.currentScreenIndex() == SCREEN_PLAYER)
        m_shell.invalidate();
    // Every key is consumed, busy states included.
    return true;
}

void PlayerScreen::handlePlayingKey(std::uintptr_t key)
{
    switch (key) {
    case VK_F1:
        // F1 and F2 are the thumbs setPlayingSoftKeys puts on the soft keys.
        rateSelected(false);
        break;
    case VK_F2:
        rateSelected(true);
        break;
    case VK_DOWN:
        setState(STATE_MENU);
        break;
    case VK_RETURN:
        togglePause();
        break;
    case VK_UP:
    case VK_ESCAPE:
        m_shell.switchScreen(SCREEN_STATIONS);
        break;
    case VK_LEFT:
        browseLeft();
        break;
    case VK_RIGHT:
        browseRight();
        break;
    case VK_Q_KEY:
        closeBanner();
        break;
    case VK_P_KEY:
        openBanner();
        break;
    default:
        break;
    }
}

void PlayerScreen::browseLeft()
{
    // With selection 5 and last slide 6, Left selects 4; 6 - 4 = 2, so the last slide becomes 5
    // and the selection stays in the second slot.
    m_iSelectedTrack = std::max(0, m_iSelectedTrack - 1);
    // The selection stays in one of the two rightmost slots; further back, the slides move.
    if (m_iLastSlide - m_iSelectedTrack > 1)
        --m_iLastSlide;
    fetchShownArt();
}

void PlayerScreen::fetchShownArt()
{
    VelmaraPhone& phone = m_shell.phone();
    std::lock_guard lock(phone.m_csQueue);
    for (int j = 0; j < PlayerLayout::kSlotCount; ++j) {
        // The session keeps only the art of the last few tracks; older art comes again when shown.
        const VelmaraTrack* track = phone.trackAt(m_iLastSlide - j);
        // Only tracks with an address and no art yet are requested, under the queue lock.
        if (track && !track->m_pAlbumArt && !track->albumArtUrl.empty())
            phone.startGetAlbumArt(track);
    }
}

void PlayerScreen::browseRight()
{
    VelmaraPhone& phone = m_shell.phone();
    const int last = phone.lastPlayedTrackIndex();
    int current = -1;
    bool selectedIsAd = false;
    {
        std::lock_guard lock(phone.m_csQueue);
        current = phone.m_iCurrentTrack;
        const VelmaraTrack* track = phone.trackAt(m_iSelectedTrack);
        selectedIsAd = track && track->m_bIsAd;
    }
    // Off the current track, Right moves forward but never past the last played track. On the
    // current track it asks for a skip, unless that track is an ad.
    if (m_iSelectedTrack != current)
        m_iSelectedTrack = std::min(m_iSelectedTrack + 1, last);
    else if (!selectedIsAd)
        tryToSkip(false);
    // With last 7, moving from 5 to 6 advances the last slide by one; reaching 7 sets it to 7.
    if (m_iSelectedTrack != last)
        ++m_iLastSlide;
    else
        m_iLastSlide = last;
    // Never past the newest slide that can be shown.
    m_iLastSlide = std::min(m_iLastSlide, std::max(last, m_iSelectedTrack));
}

void PlayerScreen::rateSelected(bool positive)
{
    VelmaraPhone& phone = m_shell.phone();
    std::lock_guard lock(phone.m_csQueue);
    // A negative selection means no track is selected, and the rating is dropped.
    if (m_iSelectedTrack < 0) {
        debugLog("PlayerScreen: a rating with no track selected, ignored");
        return;
    }
    // The session refuses a track that takes no feedback or already has (or is getting) this rating.
    phone.rateTrack(phone.trackAt(m_iSelectedTrack), positive);
}

void PlayerScreen::togglePause()
{
    WMPPlayer* media = player();
    if (!media)
        return;
    // Toggles by the player's paused flag; without a player nothing happens.
    if (media->isPaused())
        media->play();
    else
        media->pause();
}

void PlayerScreen::closeBanner()
{
    VelmaraPhone& phone = m_shell.phone();
    std::lock_guard lock(phone.m_csQueue);
    if (VelmaraTrack* track = phone.currentTrack())
        track->m_pBanner.reset();
}

void PlayerScreen::openBanner()
{
    VelmaraPhone& phone = m_shell.phone();
    std::string url;
    {
        std::lock_guard lock(phone.m_csQueue);
        const VelmaraTrack* track = phone.currentTrack();
        // Shorter addresses leave url empty and nothing is launched. The address is copied under
        // the lock, so the browser starts after the lock is released.
        if (track && track->m_pBanner && track->m_pBanner->clickUrl.size() >= kMinClickUrlLength)
            url = track->m_pBanner->clickUrl;
    }
    if (!url.empty())
        LaunchURL(url.c_str(), phone.settings().browser);
}

bool PlayerScreen::tryToSkip(bool quiet)
{
    VelmaraPhone& phone = m_shell.phone();
    if (!phone.m_pCurrentStation) {
        debugLog("PlayerScreen::tryToSkip: skip attempted when there is no active station!");
        return false;
    }
    {
        // An ad plays to its end, whichever key or control asks.
        std::lock_guard lock(phone.m_csQueue);
        const VelmaraTrack* current = phone.currentTrack();
        if (current && current->m_bIsAd)
            return false;
    }
    if (phone.skip())
        return true;
    // quiet: a refused skip returns to playing instead of showing the skip-limit page.
    setState(quiet ? STATE_PLAYING : STATE_SKIP_LIMIT);
    return false;
}

bool PlayerScreen::handleTap(std::uintptr_t wParam, std::intptr_t lParam)
{
    if (m_state != STATE_MENU)
        return Screen::handleTap(wParam, lParam);
    // The tap point is packed into lParam, x in the low 16 bits and y in the next 16: 0x00500020
    // gives x 32 and y 80.
    const int x = static_cast<int>(lParam & 0xFFFF);
    const int y = static_cast<int>((lParam >> 16) & 0xFFFF);
    // Soft keys are tried first, then the menu's rectangle; taps elsewhere on the menu page are
    // dropped.
    if (handleSoftKeyTap(x, y))
        return true;
    if (isPointInRect(x, y, m_menu.rect()))
        return m_menu.handleTap(wParam, lParam);
    return false;
}

void PlayerScreen::onProgressTick()
{
    // The tick does anything only while playing with this screen showing.
    if (m_state != STATE_PLAYING || m_shell.currentScreenIndex() != SCREEN_PLAYER)
        return;
    const platform::Rect strip = progressStripOf(layout());
    if (strip.empty())
        return;
    m_progressRect = strip;
    // Marks the strip for partial repainting and invalidates only the strip, not the whole screen.
    m_shell.setPartialRect(kProgressPartialSlot, strip);
    m_shell.invalidate(strip);
}

void PlayerScreen::playbackStarted()
{
    {
        VelmaraPhone& phone = m_shell.phone();
        std::lock_guard lock(phone.m_csQueue);
        if (const VelmaraTrack* track = phone.currentTrack())
            debugLog("PlayerScreen: track %d started: %s", phone.m_iCurrentTrack,
                     stripControlCharacters(track->songName).c_str());
        // A listener who was looking at the track that just ended follows on to the new one.
        if (m_iSelectedTrack == phone.m_iCurrentTrack - 1)
            m_iSelectedTrack = phone.m_iCurrentTrack;
    }
    // Keeps the selected slide within what is shown.
    m_iLastSlide = std::max(m_iLastSlide, m_iSelectedTrack);
    updateNavPad();
    // A busy wait for playback ends here; the menu and message pages stay and only repaint.
    if (m_state == STATE_WAITING || m_state == STATE_CREATING_STATION)
        setState(STATE_PLAYING);
    else if (m_shell.currentScreenIndex() == SCREEN_PLAYER)
        m_shell.invalidate();
}

void PlayerScreen::playbackBufferingStarted()
{
    if (m_state == STATE_PLAYING)
        setState(STATE_WAITING);
}

void PlayerScreen::queueShrunk(int lastIndex)
{
    // When the queue shrinks to last index 3, a selection of 5 becomes 3.
    m_iSelectedTrack = std::min(m_iSelectedTrack, lastIndex);
    m_iLastSlide = std::min(m_iLastSlide, lastIndex);
    if (m_shell.currentScreenIndex() == SCREEN_PLAYER)
        m_shell.invalidate();
}

void PlayerScreen::historyTrimmed(int count)
{
    // A selection whose track is gone rests on the oldest one left.
    if (m_iSelectedTrack >= 0)
        m_iSelectedTrack = std::max(0, m_iSelectedTrack - count);
    if (m_iLastSlide >= 0)
        m_iLastSlide = std::max(0, m_iLastSlide - count);
}
