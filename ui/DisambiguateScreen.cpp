/*
 * Shows what a music search found and turns it into a new station. On activation the phone's match
 * counts pick a decision, and act either starts a station creation at once or changes to a state:
 * a choice between artist and song, a list of matches, or a message. setState is the one place
 * that switches state. It resets selection and scroll, sets the soft keys and nav pad, and fills
 * the artist or song table. Keys and taps move and take the selection, paintList lays out the rows
 * and records where they are for taps, and handleMessage takes the creation result and moves on to
 * the player or to an error state.
 */
#include "ui/DisambiguateScreen.h"

#include "base/DebugLog.h"
#include "base/KeyCodes.h"
#include "base/MessageTable.h"
#include "base/Messages.h"
#include "protocol/ResultCodes.h"
#include "session/VelmaraPhone.h"
#include "ui/ImageIds.h"
#include "ui/NavPad.h"
#include "ui/ScreenIndex.h"
#include "ui/Shell.h"
#include "ui/SoftKeyBar.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

namespace {

// The handset's select key, which some keypads send beside the action key.
constexpr std::uintptr_t kSelectKey = 0x29;

// Soft-key images for one state plus the message it shows. leftKey and rightKey hold image ids,
// and IMG_NONE leaves a key blank.
struct StateLook
{
    int leftKey;
    int rightKey;
    int messageId; // 0: none
};

// States not listed, such as the creating state, get two blank keys and no message.
StateLook lookOf(int state)
{
    switch (state) {
    case DisambiguateScreen::STATE_NO_RESULTS:
        return {IMG_NONE, IMG_KEY_OK, MSG_SEARCH_NO_MATCH};
    case DisambiguateScreen::STATE_CHOICE:
    case DisambiguateScreen::STATE_ARTISTS:
    case DisambiguateScreen::STATE_SONGS:
        return {IMG_KEY_BACK, IMG_KEY_SELECT, 0};
    case DisambiguateScreen::STATE_NOT_CREATED:
        return {IMG_NONE, IMG_KEY_OK, MSG_STATION_NOT_CREATED};
    case DisambiguateScreen::STATE_EXISTS:
        return {IMG_NONE, IMG_KEY_OK, MSG_STATION_EXISTS};
    case DisambiguateScreen::STATE_NETWORK:
        return {IMG_KEY_RETRY, IMG_KEY_EXIT, MSG_NETWORK_ERROR};
    case DisambiguateScreen::STATE_MAX_STATIONS:
        return {IMG_NONE, IMG_KEY_OK, MSG_MAX_STATIONS};
    case DisambiguateScreen::STATE_MAINTENANCE:
        return {IMG_NONE, IMG_KEY_OK, MSG_MAINTENANCE_CREATE};
    default:
        return {IMG_NONE, IMG_NONE, 0};
    }
}

bool isListState(int state)
{
    return state == DisambiguateScreen::STATE_CHOICE || state == DisambiguateScreen::STATE_ARTISTS ||
           state == DisambiguateScreen::STATE_SONGS;
}

// Gives an empty string when the entry is not an object or the member is missing or not a string,
// so callers can join texts without checks.
std::string memberText(const Json::Value& entry, const char* name)
{
    if (!entry.isObject() || !entry[name].isString())
        return {};
    return entry[name].asString();
}

// A non-array or empty result yields a null value, which memberText then turns into an empty
// token.
Json::Value firstEntry(const Json::Value& results)
{
    return results.isArray() && !results.empty() ? results[0] : Json::Value();
}

} // namespace

DisambiguateScreen::DisambiguateScreen(Shell& shell) : Screen(shell)
{
}

// Maps a creation or track-loading failure to the state that explains it. Any code not listed
// falls back to STATE_NOT_CREATED.
int DisambiguateScreen::stateForError(int code)
{
    switch (code) {
    case ERROR_MAINTENANCE_MODE:
        return STATE_MAINTENANCE;
    case ERROR_MAX_STATIONS_REACHED:
        return STATE_MAX_STATIONS;
    case VELMARA_ERROR_NETWORK:
        return STATE_NETWORK;
    case VELMARA_ERROR_STATION_EXISTS:
        return STATE_EXISTS;
    default:
        return STATE_NOT_CREATED;
    }
}

// Snapshot of the phone's match counts in the order SearchCounts takes them: exact artists, exact
// songs, all artists, all songs.
SearchCounts DisambiguateScreen::counts() const
{
    const VelmaraPhone& phone = m_shell.phone();
    return {phone.countExactArtists(), phone.countExactSongs(), phone.countArtists(), phone.countSongs()};
}

void DisambiguateScreen::activate()
{
    // The decision rules live in decideOnResults; act only carries out what it returns.
    act(decideOnResults(counts()));
}

// The four create cases skip every list and go straight to STATE_CREATING through createFrom; the
// other four only change state.
void DisambiguateScreen::act(Disambiguation decision)
{
    VelmaraPhone& phone = m_shell.phone();
    switch (decision) {
    case Disambiguation::NoResults:
        setState(STATE_NO_RESULTS);
        break;
    case Disambiguation::ChooseKind:
        setState(STATE_CHOICE);
        break;
    case Disambiguation::ArtistList:
        setState(STATE_ARTISTS);
        break;
    case Disambiguation::SongList:
        setState(STATE_SONGS);
        break;
    case Disambiguation::CreateFromFirstExactArtist:
        createFrom(phone.firstExactArtist());
        break;
    case Disambiguation::CreateFromFirstExactSong:
        createFrom(phone.firstExactSong());
        break;
    case Disambiguation::CreateFromFirstArtist:
        // Near-match cases take the first entry of the raw results, which may be empty, while the
        // exact cases ask the phone for its first exact entry.
        createFrom(firstEntry(phone.m_artistResults));
        break;
    case Disambiguation::CreateFromFirstSong:
        createFrom(firstEntry(phone.m_songResults));
        break;
    }
}

void DisambiguateScreen::createFrom(const Json::Value& entry)
{
    createStation(memberText(entry, "musicToken"));
}

void DisambiguateScreen::createStation(const std::string& musicToken)
{
    // Kept so that Retry in the network state can ask for the same station again.
    m_strMusicToken = musicToken;
    VelmaraPhone& phone = m_shell.phone();
    // The completion names no station; only one made from here may be handed to the player.
    phone.m_pLastMatchedStation = nullptr;
    phone.startCreateStation(musicToken);
    // The creating state is the only one in which handleMessage accepts UM_CREATE_STATION_DONE.
    setState(STATE_CREATING);
}

void DisambiguateScreen::fillEntries(bool artists)
{
    VelmaraPhone& phone = m_shell.phone();
    std::vector<Entry>& table = artists ? m_aArtists : m_aSongs;
    const Json::Value& results = artists ? phone.m_artistResults : phone.m_songResults;
    const int exact = artists ? phone.countExactArtists() : phone.countExactSongs();
    const int all = artists ? phone.countArtists() : phone.countSongs();
    table.clear();
    if (artists) {
        debugLog("DisambiguateScreen::setupArtistChoices: found %d exact artist matches", exact);
        debugLog("DisambiguateScreen::setupArtistChoices: found %d artist matches", all);
    } else {
        debugLog("DisambiguateScreen::setupSongChoices: found %d exact song matches", exact);
        debugLog("DisambiguateScreen::setupSongChoices: found %d song matches", all);
    }
    if (!results.isArray())
        return;
    // At most kMaxEntries results are looked at, and the exact filter below can leave fewer rows.
    // For example, with kMaxEntries at least five, five results of which two are exact give two
    // rows.
    const Json::ArrayIndex considered = std::min<Json::ArrayIndex>(results.size(), kMaxEntries);
    for (Json::ArrayIndex i = 0; i < considered; ++i) {
        const Json::Value& entry = results[i];
        // Exact matches, when there are any, hide the near ones.
        if (exact > 0 && !VelmaraPhone::isExactMatch(entry))
            continue;
        // Song rows read "artist - song". A missing name leaves that part empty, because
        // memberText returns an empty string.
        std::string text = memberText(entry, "artistName");
        if (!artists)
            text += " - " + memberText(entry, "songName");
        // Only the display text and the token are kept; select builds its entry from the token
        // alone.
        table.push_back({std::move(text), memberText(entry, "musicToken")});
    }
}

void DisambiguateScreen::setState(int state)
{
    m_iState = state;
    debugLog("DisambiguateScreen: state %d", state);
    // Selection and scroll restart at the top on every change. The row hit rectangles are dropped
    // so that a tap cannot match rows of the previous state before the next paint.
    m_iSelected = 0;
    m_iFirstVisible = 0;
    m_aRowHits.clear();
    const StateLook look = lookOf(state);
    m_shell.softKeys().setLeft(look.leftKey);
    m_shell.softKeys().setRight(look.rightKey);
    if (isListState(state))
        m_shell.navPad().setImages(IMG_NAV_UP_ARROW, -1, IMG_NAV_OK, -1, IMG_NAV_DOWN_ARROW);
    else
        m_shell.navPad().setImages(-1, -1, -1, -1, -1);
    // States without a message keep the previous message text; m_iFirstLine restarts only when a
    // new message is set.
    if (look.messageId != 0) {
        setMessage(look.messageId);
        m_iFirstLine = 0;
    }
    // The tables are refilled on each entry into a list state, so going back to the choice and in
    // again rebuilds them from the phone's current results.
    if (state == STATE_ARTISTS || state == STATE_SONGS)
        fillEntries(state == STATE_ARTISTS);
    m_shell.invalidate();
}

// Two fixed rows in the choice state, one per table entry in the list states, and none elsewhere.
// moveSelection and paintList both size from this.
int DisambiguateScreen::rowCount() const
{
    switch (m_iState) {
    case STATE_CHOICE:
        return 2;
    case STATE_ARTISTS:
        return static_cast<int>(m_aArtists.size());
    case STATE_SONGS:
        return static_cast<int>(m_aSongs.size());
    default:
        return 0;
    }
}

std::vector<std::string> DisambiguateScreen::rowTexts() const
{
    // Row 0 is the artist and row 1 the song, matching the order that select checks.
    if (m_iState == STATE_CHOICE)
        return {" The Artist", " The Song"};
    std::vector<std::string> texts;
    if (m_iState == STATE_ARTISTS || m_iState == STATE_SONGS) {
        for (const Entry& entry : m_iState == STATE_ARTISTS ? m_aArtists : m_aSongs)
            texts.push_back(entry.text);
    }
    return texts;
}

void DisambiguateScreen::select()
{
    if (m_iState == STATE_CHOICE) {
        // In the choice state, row 0 asks decideOnArtistRow and any other row asks
        // decideOnSongRow. The result goes through act like the first decision.
        act(m_iSelected == 0 ? decideOnArtistRow(counts()) : decideOnSongRow(counts()));
        return;
    }
    const std::vector<Entry>& table = m_iState == STATE_ARTISTS ? m_aArtists : m_aSongs;
    // An empty table leaves the selection out of range, and the key does nothing.
    if (m_iSelected < 0 || m_iSelected >= static_cast<int>(table.size()))
        return;
    // A one-member object carrying just the token, so createFrom reads it the same way as a raw
    // search result.
    Json::Value entry(Json::objectValue);
    entry["musicToken"] = table[static_cast<std::size_t>(m_iSelected)].musicToken;
    createFrom(entry);
}

void DisambiguateScreen::moveSelection(int step)
{
    const int rows = rowCount();
    if (rows == 0)
        return;
    // Wraps at both ends: with 5 rows, moving up from row 0 gives (0 - 1 + 5) % 5 = 4. The step is
    // one row up or down from handleKey, so the sum stays non-negative.
    m_iSelected = (m_iSelected + step + rows) % rows;
    // Scrolls just enough to keep the selection in view. With 3 visible rows starting at 0,
    // selecting row 4 sets the first visible row to 4 - 3 + 1 = 2.
    if (m_iSelected < m_iFirstVisible)
        m_iFirstVisible = m_iSelected;
    else if (m_iSelected >= m_iFirstVisible + m_iVisibleRows)
        m_iFirstVisible = m_iSelected - m_iVisibleRows + 1;
}

// Returns whether the key was used, and asks for a repaint after every key, whether used or not.
bool DisambiguateScreen::handleKey(std::uintptr_t key)
{
    const bool enter = key == VK_RETURN;
    bool handled = false;
    switch (m_iState) {
    case STATE_CHOICE:
    case STATE_ARTISTS:
    case STATE_SONGS:
        handled = true;
        if (key == VK_UP || key == VK_DOWN)
            moveSelection(key == VK_DOWN ? 1 : -1);
        else if (enter || key == kSelectKey || key == VK_F2)
            select();
        else if ((key == VK_ESCAPE || key == VK_F1) && m_iState == STATE_CHOICE)
            m_shell.switchScreen(SCREEN_SEARCH);
        else if (key == VK_ESCAPE || key == VK_F1)
            setState(STATE_CHOICE);
        else
            handled = false;
        break;
    case STATE_NO_RESULTS:
    case STATE_NOT_CREATED:
    case STATE_EXISTS:
        // F1 is not taken here, since these states show no left soft key.
        handled = enter || key == VK_ESCAPE || key == VK_F2;
        if (handled)
            m_shell.switchScreen(SCREEN_SEARCH);
        break;
    case STATE_MAX_STATIONS:
    case STATE_MAINTENANCE:
        // Escape is not taken in these states; only Enter or F2 leads on, to the stations screen.
        handled = enter || key == VK_F2;
        if (handled)
            m_shell.switchScreen(SCREEN_STATIONS);
        break;
    case STATE_NETWORK:
        // The connection may come back: Retry asks for the same station again, Back returns to
        // the search, Exit stays.
        handled = enter || key == VK_F2 || key == VK_F1 || key == VK_ESCAPE;
        // F1 retries with the stored token and Escape leaves for the search, so only Enter and F2
        // reach the application exit.
        if (key == VK_F1)
            createStation(m_strMusicToken);
        else if (key == VK_ESCAPE)
            m_shell.switchScreen(SCREEN_SEARCH);
        else if (handled)
            m_shell.exitApplication();
        break;
    default:
        break;
    }
    m_shell.invalidate();
    return handled;
}

bool DisambiguateScreen::handleTap(std::uintptr_t wParam, std::intptr_t lParam)
{
    // The base screen gets the tap first. List taps are handled only in list states and inside the
    // list area.
    if (Screen::handleTap(wParam, lParam))
        return true;
    // lParam packs the point, with x in the low 16 bits and y in the next 16.
    const int x = static_cast<int>(lParam & 0xFFFF);
    const int y = static_cast<int>((lParam >> 16) & 0xFFFF);
    if (!isListState(m_iState) || !isPointInRect(x, y, m_list))
        return false;
    // m_aRowHits holds only the visible rows, in order, so hit i is row m_iFirstVisible + i.
    for (std::size_t i = 0; i < m_aRowHits.size(); ++i) {
        if (!isPointInRect(x, y, m_aRowHits[i]))
            continue;
        m_iSelected = m_iFirstVisible + static_cast<int>(i);
        // The listener sees the row taken before the screen moves on.
        m_shell.updateWindow();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        select();
        m_shell.invalidate();
        return true;
    }
    // A tap inside the list area but on no row is still reported as used.
    return true;
}

std::intptr_t DisambiguateScreen::handleMessage(std::uint32_t message, std::uintptr_t wParam,
                                                std::intptr_t lParam)
{
    const auto code = static_cast<ResultCode>(wParam);
    VelmaraPhone& phone = m_shell.phone();
    if (message == UM_CREATE_STATION_DONE) {
        // A creation from the player's menu carries its track; only the one started here counts.
        if (m_iState != STATE_CREATING || lParam != 0)
            return 0;
        // Any failure picks its error state. Retry from the network state calls createStation,
        // which returns the screen to STATE_CREATING.
        if (code != VELMARA_SUCCESS) {
            setState(stateForError(code));
            return 0;
        }
        // createStation cleared this pointer, so a null here means the completion matched no
        // station.
        VelmaraStation* station = phone.m_pLastMatchedStation;
        if (!station) {
            debugLog("DisambiguateScreen::handleMessage: created, but no station was matched");
            setState(STATE_NOT_CREATED);
            return 0;
        }
        // A station that is already playing plays on.
        if (station != phone.m_pCurrentStation) {
            debugLog("DisambiguateScreen: playing station %s", station->stationId.c_str());
            phone.playStation(station);
            m_shell.invalidate();
        } else {
            debugLog("DisambiguateScreen: station %s is playing already", station->stationId.c_str());
        }
        m_shell.switchScreen(SCREEN_PLAYER);
        return 0;
    }
    // Track-loading failures switch to an error state whatever the current state is; successes are
    // ignored here.
    if (message == UM_TRACKS_DONE && code != VELMARA_SUCCESS)
        setState(stateForError(code));
    return 0;
}

std::string DisambiguateScreen::title() const
{
    switch (m_iState) {
    case STATE_CHOICE:
        // Three lines for the three-line title band that paintList draws, with the search text
        // quoted in the middle one.
        return "We found more than one\n'" + m_shell.phone().m_strSearchText + "'\nDid you mean:";
    case STATE_ARTISTS:
        return m_shell.messages().text(MSG_WHICH_ARTIST);
    default:
        return m_shell.messages().text(MSG_WHICH_SONG);
    }
}

void DisambiguateScreen::paintList()
{
    const platform::Rect client = m_shell.clientRect();
    const int top = getHeaderHeight();
    // The rows stop above the navigation pad, which would hide the ones behind it.
    const int bottom = client.bottom - m_shell.navPad().height(m_shell.isLargeScreen());
    // The title band holds three lines plus an inset above and below. Lines beyond it are dropped
    // by the loop's bottom check.
    const platform::Rect titleRect{client.left + kRowInset, top + kRowInset, client.right - kRowInset,
                                   top + kRowInset + 3 * m_iLineHeight + kRowInset};
    // Line by line, so that a long search text ends in an ellipsis rather than past the edges.
    std::istringstream titleLines(title());
    int lineTop = titleRect.top;
    for (std::string line; std::getline(titleLines, line) && lineTop < titleRect.bottom;
         lineTop += m_iLineHeight) {
        // Strips a trailing carriage return so that it is not drawn as part of the line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        platform::Rect band{titleRect.left, lineTop, titleRect.right, lineTop + m_iLineHeight};
        canvas().drawText(line, band,
                          platform::text::kCenter | platform::text::kSingleLine | platform::text::kNoPrefix |
                              platform::text::kEndEllipsis,
                          kWhite, m_font);
    }

    const int rowHeight = m_iLineHeight + 2;
    const int rowsTop = titleRect.bottom;
    const int rows = rowCount();
    // At least one row always counts as visible, even when the space is smaller than a row. For
    // example, 100 pixels with a line height of 18 gives rows of 20 and 5 visible rows.
    m_iVisibleRows = std::max(1, (bottom - rowsTop) / rowHeight);
    // A turn or a smaller window can leave the selection below the rows that fit.
    if (m_iSelected >= m_iFirstVisible + m_iVisibleRows)
        m_iFirstVisible = m_iSelected - m_iVisibleRows + 1;
    // Keeps the last page full: 7 rows with 5 visible limit the first visible row to 2, and with
    // fewer rows than fit it is 0.
    m_iFirstVisible = std::clamp(m_iFirstVisible, 0, std::max(0, rows - m_iVisibleRows));

    const bool scrolling = rows > m_iVisibleRows;
    // A 10-pixel scroll bar sits 3 pixels from the right edge. The rows end 3 pixels before it
    // only when there are more rows than fit.
    const platform::Rect bar{client.right - 3 - 10, rowsTop, client.right - 3,
                             rowsTop + m_iVisibleRows * rowHeight};
    const int rowsRight =
        scrolling ? std::min(client.right - kRowInset, bar.left - 3) : client.right - kRowInset;
    // The list area spans every visible slot, even slots with no row, which is why a tap there
    // still counts as handled.
    m_list = {client.left + kRowInset, rowsTop, rowsRight, bar.bottom};
    m_aRowHits.clear();
    const std::vector<std::string> texts = rowTexts();
    for (int i = m_iFirstVisible; i < rows && i < m_iFirstVisible + m_iVisibleRows; ++i) {
        const int rowTop = rowsTop + (i - m_iFirstVisible) * rowHeight;
        platform::Rect row{m_list.left, rowTop, m_list.right, rowTop + rowHeight};
        const bool selected = i == m_iSelected;
        canvas().fillRect(row, selected ? kOrange : kBlue);
        canvas().drawText(texts[static_cast<std::size_t>(i)], row,
                          platform::text::kLeft | platform::text::kVCenter | platform::text::kSingleLine |
                              platform::text::kNoPrefix | platform::text::kEndEllipsis,
                          selected ? kBlack : kWhite, m_font);
        // Hit rectangles are rebuilt on every paint, in the same order as the rows drawn, for
        // handleTap.
        m_aRowHits.push_back(row);
    }
    if (scrolling)
        drawScrollBar(bar, rows, m_iFirstVisible, m_iVisibleRows);
}

void DisambiguateScreen::paint(const platform::Rect& rect)
{
    const platform::Rect client = m_shell.clientRect();
    drawBackground(client);
    drawHeader(client);
    // Background and header are drawn for every state. The creating state shows the connecting
    // view, and STATE_NONE shows nothing more.
    const bool list = isListState(m_iState);
    if (list)
        paintList();
    else if (m_iState == STATE_CREATING)
        drawConnecting(client);
    else if (m_iState != STATE_NONE)
        drawMessage(client, m_strMessage);
    finishPaint(rect, list);
}
