/*
 * Drives StationScreen through a HeadlessClient, with no real window or service. open() builds a
 * client of a given size over a temporary folder. setStations() fills the phone's station array
 * directly, and show() switches to the list. press(), tap() and complete() feed the client keys,
 * touches and completion messages, each followed by drain(). drain() runs the queue but holds
 * workers' completions back until finishWorkers(), so a test can see the busy state and can answer
 * before the worker does. The tests cover layout, highlight and scrolling, soft keys, each screen
 * state, the menu, delete, rename, auto-play, taps, failures and the name marquee.
 */
#include "ui/StationScreen.h"
#include "base/KeyCodes.h"
#include "base/MessageTable.h"
#include "base/Messages.h"
#include "platform/Registry.h"
#include "player/WMPPlayer.h"
#include "session/VelmaraPhone.h"
#include "session/WorkerThread.h"
#include "tests/support/HeadlessClient.h"
#include "tests/support/RecordingPlayer.h"
#include "ui/ImageIds.h"
#include "ui/Marquee.h"
#include "ui/NavPad.h"
#include "ui/ScreenIndex.h"
#include "ui/SoftKeyBar.h"

#include <gtest/gtest.h>

namespace {

// Canvas colours the tests compare against: the highlighted row and the unhighlighted rows.
constexpr std::uint32_t kOrangePixel = 0xFF9900;
constexpr std::uint32_t kBluePixel = 0x336699;
const std::string kLongName = "The Longest Station Name Anybody Ever Gave To A Station Of Their Own";

struct StationSpec
{
    std::string name;
    bool allowDelete = true;
    bool allowRename = true;
};

class StationScreenTest : public ::testing::Test
{
protected:
    void open(int width, int height)
    {
        // Closing first lets a test reopen at another size; the old client's workers are waited
        // for and its queue is emptied.
        close();
        m_settings = HeadlessClient::settingsFor(m_folder, width, height);
        m_pClient = std::make_unique<HeadlessClient>(m_settings, m_queue, std::vector<int>{SCREEN_STATIONS});
        ASSERT_TRUE(m_pClient->initInstance());
        drain();
    }
    void SetUp() override { open(240, 320); }
    void TearDown() override { close(); }
    void close()
    {
        if (!m_pClient)
            return;
        // No worker may still be running when the client it posts to is destroyed.
        EXPECT_TRUE(waitForWorkerThreads(std::chrono::seconds(10)));
        m_pClient.reset();
        platform::Message message;
        // Leftover messages and held completions belong to the old client and must not reach the
        // next one.
        while (m_queue.peek(message)) {
        }
        m_backlog.clear();
    }

    VelmaraPhone& phone() { return m_pClient->phone(); }
    StationScreen& screen() { return *dynamic_cast<StationScreen*>(m_pClient->screenAt(SCREEN_STATIONS)); }

    void setStations(const std::vector<StationSpec>& specs)
    {
        phone().clearStations();
        for (const StationSpec& spec : specs) {
            // Stations get ids, names and tokens from their index, so station 2 has the id id-2,
            // which the last-station tests store in the registry.
            const int i = phone().m_iNumStations++;
            phone().m_aStations[static_cast<std::size_t>(i)] = std::make_unique<VelmaraStation>(
                "id-" + std::to_string(i), spec.name, "token-" + std::to_string(i), spec.allowDelete,
                spec.allowRename, true, false, i == 0);
        }
    }
    void setStations(int count)
    {
        std::vector<StationSpec> specs;
        for (int i = 0; i < count; ++i)
            specs.push_back({"Station " + std::to_string(i)});
        setStations(specs);
    }

    // Shows the station list, as the sign-in does once the list has come.
    void show()
    {
        m_pClient->switchScreen(SCREEN_STATIONS);
        drain();
    }

    // Runs what is queued now through the client, as its loop does. Timer ticks are left out (the
    // tests tick the marquee themselves), and so are the workers' completions, which wait until
    // the test lets them in with finishWorkers(): a worker may finish before the test has looked
    // at the busy state.
    void drain()
    {
        platform::Message message;
        while (m_queue.peek(message)) {
            // Completions go to the backlog, not to the client. Quit and timer messages are
            // dropped, so the marquee moves only when a test sends it a timer message.
            if (message.message == UM_DELETE_STATION_DONE || message.message == UM_RENAME_STATION_DONE ||
                message.message == UM_TRACKS_DONE)
                m_backlog.push_back(message);
            else if (message.message != WM_QUIT && message.message != WM_TIMER)
                m_pClient->dispatch(message);
        }
    }
    // A handset key pressed and let go.
    void press(std::uintptr_t key)
    {
        m_pClient->dispatch({WM_KEYDOWN, key, 0});
        m_pClient->dispatch({WM_KEYUP, key, 0});
        drain();
    }
    void tap(int x, int y)
    {
        // Packs the point as a mouse lParam, x in the low 16 bits and y in the high ones: (20, 40)
        // gives 20 + 40 * 65536 = 2621460.
        const std::intptr_t at = x | (y << 16);
        m_pClient->dispatch({WM_LBUTTONDOWN, 1, at});
        m_pClient->dispatch({WM_LBUTTONUP, 0, at});
        drain();
    }
    // A completion message as a worker would post it.
    void complete(std::uint32_t message, ResultCode code, std::intptr_t lParam = 0)
    {
        // The result code travels in wParam; for UM_TRACKS_DONE the lParam carries the queue
        // generation.
        m_pClient->dispatch({message, static_cast<std::uintptr_t>(code), lParam});
        drain();
    }
    // Lets in the completions of the workers this test started.
    void finishWorkers()
    {
        // The first drain handles whatever arrived while waiting. Swapping the backlog into a
        // local vector means completions held by later drains land in m_backlog, not in the vector
        // being walked.
        ASSERT_TRUE(waitForWorkerThreads(std::chrono::seconds(10)));
        drain();
        std::vector<platform::Message> backlog;
        backlog.swap(m_backlog);
        for (const platform::Message& message : backlog)
            m_pClient->dispatch(message);
        drain();
    }
    std::pair<int, int> softKeys() const
    {
        return {m_pClient->softKeys().leftImage(), m_pClient->softKeys().rightImage()};
    }
    std::string text(int id) const { return m_pClient->messages().text(id); }
    std::uint32_t pixel(int x, int y) const { return m_pClient->canvas().pixel(x, y); }
    // A row's height is the screen's text line height plus 2 pixels.
    int rowHeight() { return screen().lineHeight() + 2; }

    TempFolder m_folder;
    Settings m_settings;
    platform::MessageQueue m_queue;
    std::unique_ptr<HeadlessClient> m_pClient;
    std::vector<platform::Message> m_backlog;
};

TEST_F(StationScreenTest, RowsAreLaidOutUnderTheCreateRowAndScrollOnlyWhenTheyDoNotFit)
{
    struct Case
    {
        int width, height, stations;
    };
    for (const Case& c : {Case{240, 320, 3}, Case{240, 320, 40}, Case{320, 240, 12}, Case{480, 640, 8},
                          Case{480, 640, 100}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", " +
                     std::to_string(c.stations) + " stations");
        open(c.width, c.height);
        setStations(c.stations);
        show();
        const StationScreen& s = screen();
        const int padHeight = m_pClient->navPad().height(m_pClient->isLargeScreen());
        // The list area ends 3 pixels above the nav pad, and the list ends 3 pixels above that.
        const int areaBottom = c.height - padHeight - 3;
        EXPECT_EQ(s.createRow(), (platform::Rect{13, 1, c.width - 13, 1 + rowHeight()}));
        EXPECT_EQ(s.stationList(), (platform::Rect{13, 1 + rowHeight() + 4, c.width - 13, areaBottom - 3}));
        const int listHeight = s.stationList().height();
        // Whole rows only: a list 250 pixels tall with 18-pixel rows shows 13 rows.
        EXPECT_EQ(s.visibleRows(), listHeight / rowHeight());
        EXPECT_EQ(s.isListScrollable(), c.stations > s.visibleRows());

        // Rows sit one under another from half the spare height below the list's top, and only
        // the drawn ones can be tapped.
        const int drawn = std::min(c.stations, s.visibleRows());
        // The spare height is split so that rows are centred: 250 % 18 = 16, so the first row
        // starts 8 pixels below the list's top.
        const int rowsTop = s.stationList().top + (listHeight % rowHeight()) / 2;
        for (int i = 0; i < c.stations; ++i) {
            const platform::Rect expected = i < drawn
                                                ? platform::Rect{13, rowsTop + i * rowHeight(), c.width - 13,
                                                                 rowsTop + (i + 1) * rowHeight()}
                                                : platform::Rect{};
            EXPECT_EQ(s.stationRow(i), expected) << "row " << i;
        }
        // The first station is highlighted; the others are white on blue.
        EXPECT_EQ(s.selected(), 0);
        EXPECT_EQ(pixel(s.stationRow(0).left + 1, s.stationRow(0).top + 1), kOrangePixel);
        if (drawn > 1) {
            EXPECT_EQ(pixel(s.stationRow(1).left + 1, s.stationRow(1).top + 1), kBluePixel);
        }
        // The scroll bar's track shows right of the rows only when the list scrolls.
        const std::uint32_t track = pixel(c.width - 6, s.stationList().bottom - 4);
        EXPECT_EQ(track == 0x404040, s.isListScrollable());
    }
}

TEST_F(StationScreenTest, TheHighlightWrapsBetweenTheCreateRowAndTheLastStationAndStaysInView)
{
    setStations(40);
    show();
    const int visible = screen().visibleRows();
    // The wrap and scroll checks need a list that shows several rows but not all 40.
    ASSERT_GT(visible, 3);
    ASSERT_LT(visible, 40);
    for (int step = 1; step < 40; ++step) {
        press(VK_DOWN);
        ASSERT_EQ(screen().selected(), step);
        EXPECT_GE(screen().selected(), screen().firstRow());
        EXPECT_LT(screen().selected(), screen().firstRow() + visible);
    }
    // Walking down to the last station leaves the window ending at it, so its first row is 40 -
    // visible.
    EXPECT_EQ(screen().firstRow(), 40 - visible);

    // Down on the last station: the create row, and the top of the list.
    press(VK_DOWN);
    EXPECT_EQ(screen().selected(), StationScreen::kCreateRow);
    EXPECT_EQ(screen().firstRow(), 0);
    const platform::Rect create = screen().createRow();
    EXPECT_EQ(pixel(create.right - 3, (create.top + create.bottom) / 2), kOrangePixel);

    // Up on the create row: the last station, with the list scrolled to its end.
    press(VK_UP);
    EXPECT_EQ(screen().selected(), 39);
    EXPECT_EQ(screen().firstRow(), 40 - visible);
    const platform::Rect last = screen().stationRow(39);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(pixel(last.left + 1, last.top + 1), kOrangePixel);

    // Going up past the first row shown scrolls the list with the highlight.
    for (int i = 0; i < visible; ++i)
        press(VK_UP);
    EXPECT_EQ(screen().selected(), 39 - visible);
    // The window follows the highlight one row at a time: with 13 visible rows, firstRow starts at
    // 27, and 13 presses up put both at 26.
    EXPECT_EQ(screen().firstRow(), 39 - visible);
}

TEST_F(StationScreenTest, SoftKeysFollowTheListAndWhatIsPlaying)
{
    // No stations: the create row, and Create on the left.
    setStations(0);
    show();
    EXPECT_EQ(screen().selected(), StationScreen::kCreateRow);
    EXPECT_EQ(softKeys(), (std::pair<int, int>{IMG_KEY_CREATE, IMG_KEY_MENU}));
    press(VK_F1);
    // On the create row, the left soft key opens the search screen to create a station.
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_SEARCH);

    setStations(3);
    show();
    EXPECT_EQ(softKeys(), (std::pair<int, int>{IMG_NONE, IMG_KEY_MENU}));
    // Nothing plays: Back, Left and the left soft key stay on the list.
    for (std::uintptr_t key : {VK_ESCAPE, VK_LEFT, VK_F1})
        press(key);
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_STATIONS);

    phone().m_pCurrentStation = phone().stationAt(2);
    // Setting the playing station directly does not repaint anything; a key press is needed for
    // the soft keys to show Now Playing.
    press(VK_DOWN);
    EXPECT_EQ(softKeys(), (std::pair<int, int>{IMG_KEY_NOW_PLAYING, IMG_KEY_MENU}));
    for (std::uintptr_t key : {VK_ESCAPE, VK_LEFT, VK_F1}) {
        press(key);
        EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_PLAYER) << key;
        // Each key leaves for the player, so the list is shown again before the next key is tried.
        show();
    }
    EXPECT_EQ(phone().m_pCurrentStation, phone().stationAt(2)) << "going back plays nothing new";
}

TEST_F(StationScreenTest, EscapeClosesTheMenuAndBackLeavesTheNetworkPage)
{
    setStations(3);
    show();
    press(VK_F2);
    ASSERT_EQ(screen().state(), StationScreen::STATE_MENU);
    press(VK_ESCAPE);
    EXPECT_EQ(screen().state(), StationScreen::STATE_LIST);
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_STATIONS);

    // On the network failure page, Escape goes back to the list and does not end the application.
    screen().setState(StationScreen::STATE_NETWORK_FAILURE);
    press(VK_ESCAPE);
    EXPECT_EQ(screen().state(), StationScreen::STATE_LIST);
    EXPECT_TRUE(m_pClient->running());
}

TEST_F(StationScreenTest, EachStateHasItsSoftKeysAndMessage)
{
    setStations(2);
    show();
    struct Case
    {
        StationScreen::State state;
        std::pair<int, int> keys;
        int message; // 0: none
    };
    const Case cases[] = {
        {StationScreen::STATE_MENU, {IMG_KEY_CANCEL, IMG_KEY_SELECT}, 0},
        {StationScreen::STATE_DELETING, {IMG_NONE, IMG_NONE}, 0},
        {StationScreen::STATE_DELETE_FAILED, {IMG_NONE, IMG_KEY_OK}, MSG_DELETE_FAILED},
        {StationScreen::STATE_RENAME, {IMG_KEY_CANCEL, IMG_KEY_RENAME}, 0},
        {StationScreen::STATE_RENAMING, {IMG_NONE, IMG_NONE}, 0},
        {StationScreen::STATE_RENAME_FAILED, {IMG_NONE, IMG_KEY_OK}, MSG_RENAME_FAILED},
        {StationScreen::STATE_NETWORK_FAILURE, {IMG_KEY_RETRY, IMG_KEY_EXIT}, MSG_NETWORK_ERROR},
        {StationScreen::STATE_CONFIRM_EXIT, {IMG_KEY_CANCEL, IMG_KEY_EXIT}, MSG_CONFIRM_EXIT},
        {StationScreen::STATE_DELETE_MAINTENANCE, {IMG_NONE, IMG_KEY_OK}, MSG_MAINTENANCE_DELETE},
        {StationScreen::STATE_RENAME_MAINTENANCE, {IMG_NONE, IMG_KEY_OK}, MSG_MAINTENANCE_RENAME},
    };
    for (const Case& c : cases) {
        // Each state is entered from the list and left to the list again, so cases do not depend
        // on one another.
        SCOPED_TRACE(c.state);
        screen().setState(c.state);
        drain();
        EXPECT_EQ(softKeys(), c.keys);
        if (c.message != 0) {
            // Guards against a missing message text, which would make the comparison below pass
            // for two empty strings.
            ASSERT_FALSE(text(c.message).empty());
            EXPECT_EQ(screen().message(), text(c.message));
        }
        // Only the rename state has a dialog open.
        EXPECT_EQ(screen().dialog() != nullptr, c.state == StationScreen::STATE_RENAME);
        screen().setState(StationScreen::STATE_LIST);
    }
}

TEST_F(StationScreenTest, TheMenuOffersWhatTheHighlightedStationAllows)
{
    struct Case
    {
        const char* label;
        StationSpec station;
        bool onCreateRow;
        int items; // separators too
        std::uintptr_t digit;
        StationScreen::State reached; // STATE_MENU: the item is disabled and nothing happens
    };
    const Case cases[] = {
        {"delete allowed", {"A", true, true}, false, 6, '1', StationScreen::STATE_CONFIRM_DELETE},
        {"delete refused", {"A", false, true}, false, 6, '1', StationScreen::STATE_MENU},
        {"rename allowed", {"A", true, true}, false, 6, '2', StationScreen::STATE_RENAME},
        {"rename refused", {"A", true, false}, false, 6, '2', StationScreen::STATE_MENU},
        {"exit", {"A", false, false}, false, 6, '5', StationScreen::STATE_CONFIRM_EXIT},
        // On the create row there is no station to delete or rename: the filter, About and Exit.
        {"create row", {"A", true, true}, true, 3, '3', StationScreen::STATE_CONFIRM_EXIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        open(240, 320);
        // The station under test is second, so Down highlights it, while Up wraps from the first
        // station to the create row.
        setStations({{"Medleycast"}, c.station});
        show();
        press(c.onCreateRow ? VK_UP : VK_DOWN);
        press(VK_F2);
        ASSERT_EQ(screen().state(), StationScreen::STATE_MENU);
        EXPECT_EQ(screen().menu().itemCount(), c.items);
        // Digits choose menu items by their place: 1 delete, 2 rename, 5 exit on a station row; on
        // the create row, 3 is exit.
        press(c.digit);
        EXPECT_EQ(screen().state(), c.reached);
        // The left soft key backs out of the menu and of either confirmation alike.
        press(VK_F1);
        EXPECT_EQ(screen().state(), StationScreen::STATE_LIST);
    }

    // The filter and About lead to their screens.
    press(VK_F2);
    press('1');
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_EXPLICIT);
    show();
    press(VK_F2);
    press('2');
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_HELP);

    // A command that arrives after the menu closed is dropped.
    show();
    // A widget command that comes when no menu is open must not reach the exit confirmation.
    m_pClient->dispatch({UM_WIDGET_COMMAND, StationScreen::CMD_EXIT, 0});
    EXPECT_EQ(screen().state(), StationScreen::STATE_LIST);
}

TEST_F(StationScreenTest, AFailedDeleteOfThePlayingStationTakesBackOffThePad)
{
    setStations({{"Medleycast"}, {"Jazz"}});
    show();
    press(VK_DOWN);
    phone().m_pCurrentStation = phone().stationAt(screen().selected());
    // Moving away and back repaints, so the pad shows its back zone for the station that is now
    // playing.
    press(VK_UP);
    press(VK_DOWN);
    // The pad's left zone, where its "back" goes.
    const platform::Rect client = m_pClient->clientRect();
    const NavPad& pad = m_pClient->navPad();
    const bool large = m_pClient->isLargeScreen();
    // A point inside the pad's left zone: the pad is centred across the client area and sits at
    // its bottom, and the offsets are larger on a large screen.
    const int x = client.width() / 2 - pad.width(large) / 2 + (large ? 20 : 10);
    const int y = client.bottom - pad.height(large) + (large ? 40 : 25);
    ASSERT_EQ(pad.hitTest(x, y), NavPad::ZONE_LEFT) << "back to what plays";

    press(VK_F2);
    // Delete, then F2 again to confirm; confirming stops the playing station before the request is
    // made.
    press('1');
    press(VK_F2);
    complete(UM_DELETE_STATION_DONE, VELMARA_ERROR_NETWORK);
    ASSERT_EQ(screen().state(), StationScreen::STATE_DELETE_FAILED);
    // The worker's own, late failure is let in here, before the dialog is dismissed.
    finishWorkers();
    press(VK_RETURN);
    ASSERT_EQ(screen().state(), StationScreen::STATE_LIST);
    ASSERT_EQ(phone().m_pCurrentStation, nullptr) << "the playing station was stopped to be deleted";
    EXPECT_NE(pad.hitTest(x, y), NavPad::ZONE_LEFT) << "a back that goes nowhere";
    // Near the pad's top centre, the up zone is still there.
    EXPECT_EQ(pad.hitTest(client.width() / 2, client.bottom - pad.height(large) + 3), NavPad::ZONE_UP);
}

TEST_F(StationScreenTest, DeletingAsksFirstShowsBusyAndTakesOnlyItsOwnAnswer)
{
    setStations({{"Medleycast"}, {"Jazz"}, {"Blues"}});
    show();
    press(VK_DOWN);
    press(VK_DOWN);
    press(VK_F2);
    press('1');
    ASSERT_EQ(screen().state(), StationScreen::STATE_CONFIRM_DELETE);
    // Two presses down highlight the third station, Blues, whose name the question quotes.
    EXPECT_EQ(screen().message(), "Are you sure you want to delete 'Blues'?");
    press(VK_ESCAPE);
    EXPECT_EQ(screen().state(), StationScreen::STATE_LIST);

    // Not signed in, the service is never asked and the worker reports a failure.
    press(VK_F2);
    press('1');
    press(VK_F2);
    EXPECT_EQ(screen().state(), StationScreen::STATE_DELETING);
    // No session is signed in, so the worker fails without calling the service and the list stays
    // at three stations.
    finishWorkers();
    EXPECT_EQ(screen().state(), StationScreen::STATE_DELETE_FAILED);
    EXPECT_EQ(phone().stationCount(), 3);
    press(VK_RETURN);
    EXPECT_EQ(screen().state(), StationScreen::STATE_LIST);

    press(VK_F2);
    press('1');
    press(VK_F2);
    // The test answers before the worker does; a maintenance answer gets its own message, and F2,
    // the OK key, dismisses it.
    complete(UM_DELETE_STATION_DONE, ERROR_MAINTENANCE_MODE);
    EXPECT_EQ(screen().state(), StationScreen::STATE_DELETE_MAINTENANCE);
    EXPECT_EQ(screen().message(), text(MSG_MAINTENANCE_DELETE));
    finishWorkers();
    press(VK_F2);

    press(VK_F2);
    press('1');
    press(VK_F2);
    complete(UM_DELETE_STATION_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(screen().state(), StationScreen::STATE_LIST);
    ASSERT_EQ(phone().stationCount(), 2);
    EXPECT_EQ(phone().stationAt(1)->stationName, "Jazz");
    // Deleting the station at index 2 leaves the highlight on index 1, the station that was above
    // it.
    EXPECT_EQ(screen().selected(), 1) << "the highlight moves to the station above";
    // The worker's own answer comes late and changes nothing.
    finishWorkers();
    EXPECT_EQ(screen().state(), StationScreen::STATE_LIST);
    EXPECT_EQ(phone().stationCount(), 2);
}

TEST_F(StationScreenTest, DeletingThePlayingStationStopsThePlayerBeforeTheRequest)
{
    RecordingPlayer player;
    phone().setPlayer(&player);
    setStations({{"Medleycast"}, {"Jazz"}});
    phone().m_pCurrentStation = phone().stationAt(0);
    show();
    press(VK_F2);
    press('1');
    // Calls made while opening the menu are cleared, so that only the confirmation's calls are
    // recorded.
    player.clear();
    press(VK_F2);
    EXPECT_EQ(player.calls(), (std::vector<std::string>{"stop", "close"}));
    EXPECT_EQ(phone().m_pCurrentStation, nullptr);
    complete(UM_DELETE_STATION_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(phone().stationCount(), 1);
    // With station 0 gone there is no station above it, so the highlight goes to the create row.
    EXPECT_EQ(screen().selected(), StationScreen::kCreateRow);
    EXPECT_EQ(softKeys().first, IMG_NONE) << "nothing plays now";
    finishWorkers();
    // Points the phone back at the client's player before the local one goes out of scope.
    phone().setPlayer(m_pClient->player());
}

TEST_F(StationScreenTest, RenamingKeepsTheTypedTextAcrossATurnAndAFailure)
{
    setStations({{"Medleycast"}, {"Jazz"}});
    show();
    press(VK_DOWN);
    press(VK_F2);
    press('2');
    ASSERT_EQ(screen().state(), StationScreen::STATE_RENAME);
    ASSERT_NE(screen().dialog(), nullptr);
    EXPECT_EQ(screen().dialog()->templateId(), StationScreen::kPortraitRenameDialog);
    EXPECT_EQ(screen().dialog()->focusedItem(), StationScreen::kRenameEditId);
    // The typed name is UTF-8 text; Left below must remove one character, not one byte.
    screen().dialog()->handleTextInput("Caf\xC3\xA9 Nights");
    // Left erases the character before the caret, as on the handset.
    press(VK_LEFT);
    EXPECT_EQ(screen().dialog()->itemText(StationScreen::kRenameEditId), "Caf\xC3\xA9 Night");

    // Rotating swaps the dialog for the landscape template but keeps the text typed so far.
    m_pClient->window().rotate();
    drain();
    ASSERT_NE(screen().dialog(), nullptr);
    EXPECT_EQ(screen().dialog()->templateId(), StationScreen::kLandscapeRenameDialog);
    EXPECT_EQ(screen().dialog()->itemText(StationScreen::kRenameEditId), "Caf\xC3\xA9 Night");

    press(VK_F2);
    // Submitting closes the dialog and records the station and its new name on the phone for the
    // worker.
    EXPECT_EQ(screen().state(), StationScreen::STATE_RENAMING);
    EXPECT_EQ(screen().dialog(), nullptr);
    EXPECT_EQ(phone().m_pStationToRename, phone().stationAt(1));
    EXPECT_EQ(phone().m_strNewStationName, "Caf\xC3\xA9 Night");
    // Not signed in, the worker's failure arrives and the name is unchanged; F2 then dismisses the
    // failure.
    finishWorkers();
    EXPECT_EQ(screen().state(), StationScreen::STATE_RENAME_FAILED);
    EXPECT_EQ(phone().stationAt(1)->stationName, "Jazz");
    press(VK_F2);

    // Tried again, the text is still there; this time the service takes it.
    press(VK_F2);
    press('2');
    ASSERT_NE(screen().dialog(), nullptr);
    EXPECT_EQ(screen().dialog()->itemText(StationScreen::kRenameEditId), "Caf\xC3\xA9 Night");
    // Return submits as F2 does; this time the test's success arrives before the worker's failure.
    press(VK_RETURN);
    complete(UM_RENAME_STATION_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(screen().state(), StationScreen::STATE_LIST);
    EXPECT_EQ(phone().stationAt(1)->stationName, "Caf\xC3\xA9 Night");
    finishWorkers();
    EXPECT_EQ(screen().state(), StationScreen::STATE_LIST) << "the worker's late answer changes nothing";

    // A new rename starts empty; Cancel forgets what was typed.
    press(VK_F2);
    press('2');
    // After a successful rename the next dialog starts empty, and Cancel also discards typed text.
    EXPECT_EQ(screen().dialog()->itemText(StationScreen::kRenameEditId), "");
    screen().dialog()->handleTextInput("Gone");
    press(VK_F1);
    EXPECT_EQ(screen().state(), StationScreen::STATE_LIST);
    press(VK_F2);
    press('2');
    EXPECT_EQ(screen().dialog()->itemText(StationScreen::kRenameEditId), "");
}

TEST_F(StationScreenTest, AnEmptyNameOrMaintenanceRefusesTheRename)
{
    setStations({{"Medleycast"}, {"Jazz"}});
    show();
    press(VK_DOWN);
    press(VK_F2);
    press('2');
    // An empty name fails at once, with no request recorded on the phone.
    press(VK_F2);
    EXPECT_EQ(screen().state(), StationScreen::STATE_RENAME_FAILED);
    EXPECT_EQ(screen().message(), text(MSG_RENAME_FAILED));
    EXPECT_EQ(phone().m_pStationToRename, nullptr) << "no request for an empty name";
    press(VK_RETURN);

    press(VK_F2);
    press('2');
    screen().dialog()->handleTextInput("Blues");
    press(VK_F2);
    complete(UM_RENAME_STATION_DONE, ERROR_MAINTENANCE_MODE);
    EXPECT_EQ(screen().state(), StationScreen::STATE_RENAME_MAINTENANCE);
    EXPECT_EQ(screen().message(), text(MSG_MAINTENANCE_RENAME));
    EXPECT_EQ(phone().stationAt(1)->stationName, "Jazz");
    finishWorkers();
}

TEST_F(StationScreenTest, ChoosingAStationPlaysItAndTheFirstStartGoesToTheLastOne)
{
    setStations(4);
    // The stored id matches station 2, so the first showing of the list goes straight on to play
    // it.
    m_pClient->registry().setString("lastStation", "id-2");
    show();
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_PLAYER);
    EXPECT_EQ(phone().m_pCurrentStation, phone().stationAt(2));

    // Only the first time.
    show();
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_STATIONS);
    press(VK_DOWN);
    press(VK_RETURN);
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_PLAYER);
    EXPECT_EQ(phone().m_pCurrentStation, phone().stationAt(1));
    // Playing a station stores its id, so the next start will return to it.
    EXPECT_EQ(m_pClient->registry().getString("lastStation"), "id-1");
    // Lets in the track fetches that playing started before the fixture closes the client.
    finishWorkers();
}

TEST_F(StationScreenTest, ALastStationThatIsGoneLeavesTheFirstStationHighlighted)
{
    setStations(4);
    // An id that matches no station is ignored: the list stays, station 0 is highlighted and
    // nothing plays.
    m_pClient->registry().setString("lastStation", "id-deleted");
    show();
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_STATIONS);
    EXPECT_EQ(screen().state(), StationScreen::STATE_LIST);
    EXPECT_EQ(screen().selected(), 0);
    EXPECT_EQ(phone().m_pCurrentStation, nullptr);
}

TEST_F(StationScreenTest, TappingARowHighlightsAndPlaysIt)
{
    setStations(5);
    show();
    const platform::Rect row = screen().stationRow(3);
    // A point inside the fourth row, clear of its edges; with five stations every row is drawn.
    tap(row.left + 20, row.top + 3);
    EXPECT_EQ(screen().selected(), 3);
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_PLAYER);
    EXPECT_EQ(phone().m_pCurrentStation, phone().stationAt(3));

    show();
    tap(screen().createRow().left + 20, screen().createRow().top + 3);
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_SEARCH);

    // With the menu open, a tap beside it is no choice.
    show();
    press(VK_F2);
    // A point at the screen's left edge, outside the menu, must neither choose an item nor close
    // the menu.
    tap(2, 40);
    EXPECT_EQ(screen().state(), StationScreen::STATE_MENU);
    finishWorkers();
}

TEST_F(StationScreenTest, NetworkFailureAndExitEndTheApplication)
{
    setStations(2);
    show();
    // A playlist failure for the queue there is now, which the session gives up on.
    const auto generation = static_cast<std::intptr_t>(phone().queueGeneration());
    complete(UM_TRACKS_DONE, VELMARA_ERROR_MISSING_DATA, generation);
    EXPECT_EQ(screen().state(), StationScreen::STATE_LIST) << "codes it does not know change nothing";
    complete(UM_TRACKS_DONE, ERROR_STATION_LIST_UNAVAILABLE, generation);
    EXPECT_EQ(screen().state(), StationScreen::STATE_NETWORK_FAILURE);
    EXPECT_EQ(screen().message(), text(MSG_NETWORK_ERROR));
    // The left key retries the playlist and goes back to the list; Exit ends.
    EXPECT_EQ(softKeys(), (std::pair<int, int>{IMG_KEY_RETRY, IMG_KEY_EXIT}));
    press(VK_F1);
    EXPECT_TRUE(m_pClient->running());
    EXPECT_EQ(screen().state(), StationScreen::STATE_LIST);
    // The failure is raised again so the right key can be checked: Exit ends the application.
    complete(UM_TRACKS_DONE, ERROR_STATION_LIST_UNAVAILABLE, generation);
    press(VK_F2);
    EXPECT_FALSE(m_pClient->running());

    open(240, 320);
    setStations(2);
    show();
    press(VK_F2);
    press('5');
    ASSERT_EQ(screen().state(), StationScreen::STATE_CONFIRM_EXIT);
    press(VK_F1);
    EXPECT_EQ(screen().state(), StationScreen::STATE_LIST);
    press(VK_F2);
    press('5');
    // Return accepts the exit confirmation, as the right soft key does.
    press(VK_RETURN);
    EXPECT_FALSE(m_pClient->running());
}

TEST(Marquee, PausesScrollsToItsEndPausesAndStartsOver)
{
    struct Case
    {
        int textWidth, rectWidth;
    };
    // Every text is wider than its rectangle, one of them by a single pixel, so each one scrolls.
    for (const Case& c : {Case{300, 200}, Case{201, 200}, Case{1000, 120}}) {
        SCOPED_TRACE(std::to_string(c.textWidth) + " in " + std::to_string(c.rectWidth));
        Marquee marquee;
        marquee.start(" name", {10, 10, 10 + c.rectWidth, 27}, c.textWidth);
        // A second start while it runs keeps the first.
        marquee.start("other", {0, 0, 5, 5}, 9);
        EXPECT_EQ(marquee.text(), " name");
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(marquee.phase(), Marquee::PHASE_PAUSE_BEFORE);
            std::vector<bool> repaints;
            for (int i = 0; i < Marquee::kPauseTicks; ++i)
                repaints.push_back(marquee.tick());
            std::vector<bool> pause(Marquee::kPauseTicks, false);
            pause[0] = true;
            // Only the first pause tick asks for a repaint, which draws the text at its start.
            EXPECT_EQ(repaints, pause) << "one repaint as the pause begins";
            EXPECT_EQ(marquee.phase(), Marquee::PHASE_SCROLLING);
            EXPECT_EQ(marquee.offset(), 0);

            // The scroll stops once the text's end is kEndInset pixels inside the rectangle: for
            // 300 in 200, the last offset is less than 100 + kEndInset and no more than one kStep
            // short of it.
            const int end = c.textWidth - c.rectWidth + Marquee::kEndInset;
            int drawn = 0;
            while (marquee.tick()) {
                EXPECT_EQ(marquee.offset(), drawn + Marquee::kStep);
                drawn = marquee.offset();
            }
            EXPECT_LT(drawn, end);
            EXPECT_GE(drawn + Marquee::kStep, end) << "the text's end comes to rest 5 pixels inside";
            EXPECT_EQ(marquee.phase(), Marquee::PHASE_PAUSE_AFTER);

            // The pause after the end takes kPauseTicks ticks; the last of them jumps back to
            // offset 0 and repaints.
            for (int i = 1; i < Marquee::kPauseTicks; ++i)
                EXPECT_FALSE(marquee.tick());
            EXPECT_TRUE(marquee.tick()) << "back at the start";
            EXPECT_EQ(marquee.offset(), 0);
        }
        marquee.stop();
        EXPECT_FALSE(marquee.running());
        EXPECT_FALSE(marquee.tick());
    }
}

TEST_F(StationScreenTest, ALongHighlightedNameScrollsInItsOwnRectangleOnly)
{
    setStations({{"Medleycast"}, {kLongName}, {"Jazz"}});
    show();
    EXPECT_FALSE(screen().marquee().running()) << "a name that fits stays still";
    // Only a timer later than the marquee's period is pending, so no marquee timer has been set.
    EXPECT_GT(m_queue.timeUntilNextTimer(), StationScreen::kMarqueePeriod) << "only the idle check's timer";

    press(VK_DOWN);
    const Marquee& marquee = screen().marquee();
    ASSERT_TRUE(marquee.running());
    const platform::Rect row = screen().stationRow(1);
    const platform::Rect area = marquee.rect();
    EXPECT_EQ(area.top, row.top);
    EXPECT_EQ(area.bottom, row.bottom);
    EXPECT_EQ(area.left, row.left);
    // The marquee shares the row's top, bottom and left edge, but stops short of its right edge.
    EXPECT_LT(area.right, row.right) << "the label keeps its place";
    EXPECT_LE(m_queue.timeUntilNextTimer(), StationScreen::kMarqueePeriod);

    // A mark outside the marquee survives its repaints; inside, the text moves.
    platform::Canvas& canvas = m_pClient->canvas();
    // A one-pixel mark just above the highlighted row, which the marquee must never paint over.
    const platform::Rect outside{row.left, row.top - 1, row.left + 1, row.top};
    canvas.fillRect(outside, {255, 0, 0});
    auto strip = [&] {
        std::vector<std::uint32_t> pixels;
        for (int x = area.left; x < area.right; ++x)
            for (int y = area.top; y < area.bottom; ++y)
                pixels.push_back(pixel(x, y));
        return pixels;
    };
    const std::vector<std::uint32_t> before = strip();
    // kPauseTicks ticks use up the opening pause at offset 0, and the three after it each move the
    // text one kStep.
    for (int i = 0; i < Marquee::kPauseTicks + 3; ++i) {
        screen().handleMessage(WM_TIMER, StationScreen::kMarqueeTimer, 0);
        drain();
    }
    EXPECT_EQ(marquee.offset(), 3 * Marquee::kStep);
    EXPECT_NE(strip(), before);
    EXPECT_EQ(pixel(outside.left, outside.top), 0xFF0000u) << "nothing outside the name was drawn";

    // Moving on stops it; the short name below starts none.
    press(VK_DOWN);
    EXPECT_FALSE(marquee.running());
    // A key repaints the whole list, which paints over the mark in the unhighlighted row's blue.
    EXPECT_EQ(pixel(outside.left, outside.top), kBluePixel) << "a key repaints the whole list";
    press(VK_UP);
    EXPECT_TRUE(marquee.running());
    // Opening the menu stops the marquee even though the long name is still highlighted.
    screen().setState(StationScreen::STATE_MENU);
    EXPECT_FALSE(marquee.running()) << "the menu stops it";
}

} // namespace
