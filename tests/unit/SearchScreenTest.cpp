/*
 * Tests drive the search entry and the disambiguation screen through a headless client by
 * dispatching key, tap and completion messages straight to it. After each step they read back the
 * screen state, the page text, the soft-key images and the current screen index. Completions are
 * built by hand, with the result code in wParam and, where the screen tells requests apart, a
 * queue generation or a track in lParam. settle then lets the real workers deliver their own
 * replies afterwards, so each test can check that those replies change nothing. resultsOf fills
 * the phone's result fields and switches screens, which gives the disambiguation screen its input
 * the way a successful search does.
 */
#include "ui/SearchScreen.h"
#include "base/KeyCodes.h"
#include "base/MessageTable.h"
#include "base/Messages.h"
#include "protocol/ResultCodes.h"
#include "session/VelmaraPhone.h"
#include "session/WorkerThread.h"
#include "tests/support/HeadlessClient.h"
#include "ui/DisambiguateScreen.h"
#include "ui/ImageIds.h"
#include "ui/ScreenIndex.h"

#include <gtest/gtest.h>

namespace {

// The search and disambiguation screens in a headless window client, with recording screens in
// the other slots. Nobody is signed in, so every request they start ends at once with
// VELMARA_ERROR_NOT_SIGNED_IN; the tests post the completions they need themselves, and what the
// workers post afterwards must find nothing to land on.
class SearchScreensTest : public ::testing::Test
{
protected:
    // A failed initInstance is reported with EXPECT_TRUE, which does not end the constructor, so
    // the test body still runs.
    SearchScreensTest()
        : m_settings(HeadlessClient::settingsFor(m_folder, 240, 320)),
          m_pClient(std::make_unique<HeadlessClient>(m_settings, m_queue,
                                                     std::vector<int>{SCREEN_SEARCH, SCREEN_DISAMBIGUATE}))
    {
        EXPECT_TRUE(m_pClient->initInstance());
    }
    // The client is destroyed first. The fixture then waits up to ten seconds for workers that are
    // still running.
    ~SearchScreensTest() override
    {
        m_pClient.reset();
        waitForWorkerThreads(std::chrono::seconds(10));
    }

    // Dispatches queued messages until the queue is empty. WM_QUIT is taken off the queue but
    // never dispatched, so the exit pages are checked through running() instead.
    void drain()
    {
        platform::Message message;
        while (m_queue.peek(message)) {
            if (message.message != WM_QUIT)
                m_pClient->dispatch(message);
        }
    }
    // Lets the workers started so far post, and runs what they posted.
    void settle()
    {
        // If workers are still running after ten seconds, this ASSERT ends settle without
        // draining.
        ASSERT_TRUE(waitForWorkerThreads(std::chrono::seconds(10)));
        drain();
    }
    // Sends a key-down and then a key-up, both with an lParam of 0.
    void key(std::uintptr_t code)
    {
        m_pClient->dispatch({WM_KEYDOWN, code, 0});
        m_pClient->dispatch({WM_KEYUP, code, 0});
    }
    // The result code travels in wParam. An lParam of 0 is what the screens take as their own
    // request; tests pass a generation or 1234 when another value is needed.
    void post(std::uint32_t message, ResultCode code, std::intptr_t lParam = 0)
    {
        m_pClient->dispatch({message, static_cast<std::uintptr_t>(code), lParam});
    }

    SearchScreen& search()
    {
        // Switches first, so each call makes the search screen the current one before returning
        // it.
        m_pClient->switchScreen(SCREEN_SEARCH);
        return *dynamic_cast<SearchScreen*>(m_pClient->screenAt(SCREEN_SEARCH));
    }
    // Shows the disambiguation screen for these results, as a successful search does.
    DisambiguateScreen& resultsOf(Json::Value artists, Json::Value songs)
    {
        // Passing through the search screen means each call ends with a switch from search to
        // disambiguation, even when the disambiguation screen was already showing.
        VelmaraPhone& phone = m_pClient->phone();
        phone.m_artistResults = std::move(artists);
        phone.m_songResults = std::move(songs);
        phone.m_strSearchText = "moth";
        m_pClient->switchScreen(SCREEN_SEARCH);
        m_pClient->switchScreen(SCREEN_DISAMBIGUATE);
        return *dynamic_cast<DisambiguateScreen*>(m_pClient->screenAt(SCREEN_DISAMBIGUATE));
    }

    // The tests treat a score of 100 as an exact match; the artist and song lists below keep only
    // those entries when there are any. The token prefix keeps artist entries apart from song
    // entries.
    static Json::Value artist(const std::string& name, int score)
    {
        Json::Value entry(Json::objectValue);
        entry["artistName"] = name;
        entry["musicToken"] = "R-" + name;
        entry["score"] = score;
        return entry;
    }
    static Json::Value song(const std::string& artistName, const std::string& name, int score)
    {
        Json::Value entry = artist(artistName, score);
        entry["songName"] = name;
        // A song starts as an artist entry, then gets its own name and a token built from the song
        // name.
        entry["musicToken"] = "S-" + name;
        return entry;
    }
    // Entries keep the order given, and the row texts keep that order too.
    static Json::Value list(std::initializer_list<Json::Value> entries)
    {
        Json::Value array(Json::arrayValue);
        for (const Json::Value& entry : entries)
            array.append(entry);
        return array;
    }

    int leftKey() { return m_pClient->softKeys().leftImage(); }
    int rightKey() { return m_pClient->softKeys().rightImage(); }
    std::string text(int id) { return m_pClient->messages().text(id); }

    TempFolder m_folder;
    Settings m_settings;
    platform::MessageQueue m_queue;
    std::unique_ptr<HeadlessClient> m_pClient;
};

TEST_F(SearchScreensTest, TheEntryKeepsWhatWasTypedUntilASearchSucceeds)
{
    SearchScreen& screen = search();
    // A 240 by 320 window opens the portrait form with focus on the text field, Back on the left
    // soft key and Create on the right.
    ASSERT_EQ(screen.state(), SearchScreen::STATE_ENTRY);
    ASSERT_NE(screen.dialog(), nullptr);
    EXPECT_EQ(screen.dialog()->templateId(), SearchScreen::kPortraitDialog);
    EXPECT_EQ(screen.dialog()->focusedItem(), SearchScreen::kTextId);
    EXPECT_EQ(leftKey(), IMG_KEY_BACK);
    EXPECT_EQ(rightKey(), IMG_KEY_CREATE);

    // Nothing typed: message 19 without a request, and OK returns to the entry.
    key(VK_F2);
    EXPECT_EQ(screen.state(), SearchScreen::STATE_EMPTY);
    EXPECT_EQ(screen.dialog(), nullptr);
    EXPECT_EQ(screen.message(), text(MSG_SEARCH_EMPTY));
    // An empty text starts no worker at all.
    EXPECT_EQ(runningWorkerThreads(), 0);
    key(VK_RETURN);
    ASSERT_EQ(screen.state(), SearchScreen::STATE_ENTRY);

    // Turning the window keeps the text and gives the other orientation's form.
    screen.dialog()->setItemText(SearchScreen::kTextId, "Moth Wings ✓");
    m_pClient->window().rotate();
    // Runs the messages the rotation queued, so the new form is in place before it is checked.
    drain();
    ASSERT_NE(screen.dialog(), nullptr);
    EXPECT_EQ(screen.dialog()->templateId(), SearchScreen::kLandscapeDialog);
    EXPECT_EQ(screen.dialog()->itemText(SearchScreen::kTextId), "Moth Wings ✓");
    EXPECT_EQ(screen.dialog()->focusedItem(), SearchScreen::kTextId);

    // A search that fails leaves the text for another try.
    key(VK_RETURN);
    // Return in the entry starts a search just as Create does. The typed text is copied into the
    // phone, and both soft keys go blank while the search runs.
    EXPECT_EQ(screen.state(), SearchScreen::STATE_SEARCHING);
    EXPECT_EQ(m_pClient->phone().m_strSearchText, "Moth Wings ✓");
    EXPECT_EQ(leftKey(), IMG_NONE);
    EXPECT_EQ(rightKey(), IMG_NONE);
    // The worker fails at once because nobody is signed in, and its reply shows the failure page.
    settle();
    EXPECT_EQ(screen.state(), SearchScreen::STATE_FAILED);
    EXPECT_EQ(screen.message(), text(MSG_SEARCH_FAILED));
    // Escape leaves that page and restores the text that was typed.
    key(VK_ESCAPE);
    ASSERT_EQ(screen.state(), SearchScreen::STATE_ENTRY);
    EXPECT_EQ(screen.dialog()->itemText(SearchScreen::kTextId), "Moth Wings ✓");

    // One that succeeds empties it and hands over to the choice.
    key(VK_F2);
    // This success is posted while the worker is still in flight. It switches screens and empties
    // the typed text.
    post(UM_SEARCH_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_DISAMBIGUATE);
    EXPECT_EQ(screen.typedText(), "");
    settle();
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_DISAMBIGUATE) << "the worker's own reply was dropped";
    // Coming back to the search shows the field still empty.
    search();
    EXPECT_EQ(screen.dialog()->itemText(SearchScreen::kTextId), "");
}

TEST_F(SearchScreensTest, TheSearchTextIsCutToWhatTheServiceTakes)
{
    SearchScreen& screen = search();
    const std::string longText(200, 'a');
    // 200 characters are typed.
    screen.dialog()->setItemText(SearchScreen::kTextId, longText);
    key(VK_F2);
    // Only kMaxTextLength of them reach the phone's search text.
    EXPECT_EQ(m_pClient->phone().m_strSearchText, std::string(SearchScreen::kMaxTextLength, 'a'));
}

TEST_F(SearchScreensTest, SearchFailuresAndBackLeadWhereTheyShould)
{
    SearchScreen& screen = search();
    // Back leaves for the station list.
    key(VK_F1);
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_STATIONS);

    search();
    screen.dialog()->setItemText(SearchScreen::kTextId, "Juno");
    key(VK_F2);
    // The network page puts Retry on the left soft key and Exit on the right.
    post(UM_SEARCH_DONE, VELMARA_ERROR_NETWORK);
    EXPECT_EQ(screen.state(), SearchScreen::STATE_NETWORK);
    EXPECT_EQ(screen.message(), text(MSG_NETWORK_ERROR));
    EXPECT_EQ(leftKey(), IMG_KEY_RETRY);
    EXPECT_EQ(rightKey(), IMG_KEY_EXIT);
    // Retry asks again with the same text; Back returns to the form with it.
    key(VK_F1);
    EXPECT_EQ(screen.state(), SearchScreen::STATE_SEARCHING);
    // The retry fails the same way, and Escape then returns to the form with "Juno" still in it.
    post(UM_SEARCH_DONE, VELMARA_ERROR_NETWORK);
    key(VK_ESCAPE);
    EXPECT_EQ(screen.state(), SearchScreen::STATE_ENTRY);
    EXPECT_EQ(screen.dialog()->itemText(SearchScreen::kTextId), "Juno");
    key(VK_F2);
    post(UM_SEARCH_DONE, VELMARA_ERROR_NETWORK);
    // Late replies find nothing to change.
    settle();
    post(UM_SEARCH_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(screen.state(), SearchScreen::STATE_NETWORK);
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_SEARCH);
    // On the network page the right soft key is Exit, and pressing it stops the client.
    key(VK_F2);
    EXPECT_FALSE(m_pClient->running());
}

TEST_F(SearchScreensTest, APlaylistThatCannotBeFetchedEndsTheSearchWithTheNetworkPage)
{
    SearchScreen& screen = search();
    // Passing the current generation as lParam makes these completions count for the queue the
    // phone has now.
    const auto generation = static_cast<std::intptr_t>(m_pClient->phone().queueGeneration());
    // A successful fetch changes nothing on the entry form.
    post(UM_TRACKS_DONE, VELMARA_SUCCESS, generation);
    EXPECT_EQ(screen.state(), SearchScreen::STATE_ENTRY);
    // A code the session does not retry reaches the screen.
    post(UM_TRACKS_DONE, ERROR_MAINTENANCE_MODE, generation);
    EXPECT_EQ(screen.state(), SearchScreen::STATE_NETWORK);
    EXPECT_EQ(screen.dialog(), nullptr);
    // No search to repeat: Back, not Retry.
    EXPECT_EQ(leftKey(), IMG_KEY_BACK);
    key(VK_F1);
    EXPECT_EQ(screen.state(), SearchScreen::STATE_ENTRY);
}

TEST_F(SearchScreensTest, OneExactArtistIsCreatedAtOnce)
{
    DisambiguateScreen& screen = resultsOf(list({artist("Moth Choir", 100), artist("Mothers", 90)}),
                                           list({song("Juno", "Moth Wings", 90)}));
    // Creation starts without any choice being shown, and both soft keys are blank while it runs.
    EXPECT_EQ(screen.state(), DisambiguateScreen::STATE_CREATING);
    EXPECT_EQ(leftKey(), IMG_NONE);
    EXPECT_EQ(rightKey(), IMG_NONE);
    // Not signed in, so the service is never asked and the creation fails.
    settle();
    EXPECT_EQ(screen.state(), DisambiguateScreen::STATE_NOT_CREATED);
    EXPECT_EQ(screen.message(), text(MSG_STATION_NOT_CREATED));
    // OK on the not-created page returns to the search.
    key(VK_RETURN);
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_SEARCH);
}

TEST_F(SearchScreensTest, TheChoiceLeadsToListsOfExactMatchesWhenThereAreAny)
{
    DisambiguateScreen& screen =
        resultsOf(list({artist("Moth", 100), artist("Mothra", 90), artist("Moth & Co", 100), artist("Mo", 60),
                        artist("Motherly", 80)}),
                  list({song("Ossian Fell", "Moth", 100), song("Juno Vale", "Moth", 100)}));
    // Two exact artists and two exact songs give the two-row choice. Each row text starts with a
    // space.
    ASSERT_EQ(screen.state(), DisambiguateScreen::STATE_CHOICE);
    EXPECT_EQ(screen.rowTexts(), (std::vector<std::string>{" The Artist", " The Song"}));
    EXPECT_EQ(leftKey(), IMG_KEY_BACK);
    EXPECT_EQ(rightKey(), IMG_KEY_SELECT);

    key(VK_RETURN);
    ASSERT_EQ(screen.state(), DisambiguateScreen::STATE_ARTISTS);
    // Only the entries scoring 100 are listed, in their original order. Mothra, Mo and Motherly
    // are left out.
    EXPECT_EQ(screen.rowTexts(), (std::vector<std::string>{"Moth", "Moth & Co"}));
    key(VK_ESCAPE);
    ASSERT_EQ(screen.state(), DisambiguateScreen::STATE_CHOICE);
    // The selection wraps both ways.
    key(VK_UP);
    // Up from row 0 wraps to 1. Down twice then goes from 1 to 0 and back to 1.
    EXPECT_EQ(screen.selectedRow(), 1);
    key(VK_DOWN);
    key(VK_DOWN);
    EXPECT_EQ(screen.selectedRow(), 1);
    // F2, the Select key, acts like Return.
    key(VK_F2);
    ASSERT_EQ(screen.state(), DisambiguateScreen::STATE_SONGS);
    // Song rows read "artist - song", and the selection starts again at row 0.
    EXPECT_EQ(screen.rowTexts(), (std::vector<std::string>{"Ossian Fell - Moth", "Juno Vale - Moth"}));
    EXPECT_EQ(screen.selectedRow(), 0);
    key(VK_DOWN);
    key(VK_RETURN);
    EXPECT_EQ(screen.state(), DisambiguateScreen::STATE_CREATING);

    // Back from the choice returns to the search.
    resultsOf(list({artist("A", 90), artist("B", 90)}), list({song("C", "D", 90), song("E", "F", 90)}));
    ASSERT_EQ(screen.state(), DisambiguateScreen::STATE_CHOICE);
    key(VK_F1);
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_SEARCH);
}

TEST_F(SearchScreensTest, OnlySongsFoundStillOffersTheArtistRowWithAnEmptyList)
{
    DisambiguateScreen& screen =
        resultsOf(Json::Value(Json::arrayValue), list({song("A", "Blue", 90), song("B", "Blues", 80)}));
    ASSERT_EQ(screen.state(), DisambiguateScreen::STATE_SONGS);
    // Escape from that list goes to the choice, even though the choice was skipped on the way in.
    key(VK_ESCAPE);
    ASSERT_EQ(screen.state(), DisambiguateScreen::STATE_CHOICE);
    key(VK_RETURN);
    ASSERT_EQ(screen.state(), DisambiguateScreen::STATE_ARTISTS);
    EXPECT_TRUE(screen.rowTexts().empty());
    key(VK_RETURN);
    key(VK_DOWN);
    EXPECT_EQ(screen.state(), DisambiguateScreen::STATE_ARTISTS) << "selecting in an empty list does nothing";
    // Neither key in the empty list started a creation.
    EXPECT_EQ(runningWorkerThreads(), 0);

    // The song row with exactly one song creates it without a list.
    resultsOf(list({artist("A", 90), artist("B", 80)}), list({song("C", "Blue", 90)}));
    ASSERT_EQ(screen.state(), DisambiguateScreen::STATE_CHOICE);
    key(VK_DOWN);
    key(VK_RETURN);
    EXPECT_EQ(screen.state(), DisambiguateScreen::STATE_CREATING);
}

TEST_F(SearchScreensTest, ALongListKeepsItsFirstHundredAndScrollsWithTheSelection)
{
    Json::Value artists(Json::arrayValue);
    // 150 artists, all scoring 70, so none is exact and every one is listed.
    for (int i = 0; i < 150; ++i)
        artists.append(artist("Artist " + std::to_string(i), 70));
    DisambiguateScreen& screen = resultsOf(artists, Json::Value(Json::arrayValue));
    ASSERT_EQ(screen.state(), DisambiguateScreen::STATE_ARTISTS);
    const std::vector<std::string> rows = screen.rowTexts();
    // The list keeps the first 100 entries in order.
    ASSERT_EQ(rows.size(), 100u);
    EXPECT_EQ(rows.back(), "Artist 99");
    // Lays out the window so the number of visible rows is known before scrolling.
    m_pClient->updateWindow();

    // Up from the first row wraps to the last, which the visible rows follow.
    key(VK_UP);
    // The view follows the wrapped selection, so row 99 is on screen.
    EXPECT_EQ(screen.selectedRow(), 99);
    EXPECT_GT(screen.firstVisibleRow(), 80);
    EXPECT_LE(screen.firstVisibleRow(), 99);
    // Down from the last row wraps to 0, and the view returns to the top.
    key(VK_DOWN);
    EXPECT_EQ(screen.selectedRow(), 0);
    EXPECT_EQ(screen.firstVisibleRow(), 0);
}

TEST_F(SearchScreensTest, ATapOnARowActsOnThatRow)
{
    DisambiguateScreen& screen =
        resultsOf(list({artist("A", 90), artist("B", 90)}),
                  list({song("C", "D", 90), song("E", "F", 90), song("G", "H", 90)}));
    ASSERT_EQ(screen.state(), DisambiguateScreen::STATE_CHOICE);
    // Rows start under the title, which takes three lines and its margins.
    const int rowHeight = screen.lineHeight() + 2;
    // For example, if lineHeight were 12, then rowHeight would be 14 and rowsTop would be 9 + 36 +
    // 9 = 54.
    const int rowsTop = 9 + 3 * screen.lineHeight() + 9;
    const auto tap = [&](int row) {
        m_pClient->updateWindow();
        // x goes in the low 16 bits and y in the high 16 bits. Row 1 in the example above would be
        // tapped at y = 54 + 14 + 7 = 75.
        const std::intptr_t at = 30 | ((rowsTop + row * rowHeight + rowHeight / 2) << 16);
        m_pClient->dispatch({WM_LBUTTONDOWN, 1, at});
        m_pClient->dispatch({WM_LBUTTONUP, 0, at});
    };
    // Row 1 is the song row. It holds three songs, so it opens their list.
    tap(1);
    ASSERT_EQ(screen.state(), DisambiguateScreen::STATE_SONGS);
    // Below the last row nothing is chosen.
    tap(3);
    EXPECT_EQ(screen.state(), DisambiguateScreen::STATE_SONGS);
    EXPECT_EQ(screen.selectedRow(), 0);
    tap(2);
    EXPECT_EQ(screen.state(), DisambiguateScreen::STATE_CREATING);
}

TEST_F(SearchScreensTest, EveryFailedCreationShowsItsPageAndItsWayOut)
{
    struct Case
    {
        ResultCode code;
        int state;
        int message;
        int leadsTo; // after OK; -1: the application ends
    };
    // Each case gives a code, the page it shows, and where OK leads afterwards. Two different
    // codes share the not-created page. The network case comes last because after it the client no
    // longer runs.
    const Case cases[] = {
        {ERROR_MAINTENANCE_MODE, DisambiguateScreen::STATE_MAINTENANCE, MSG_MAINTENANCE_CREATE,
         SCREEN_STATIONS},
        {ERROR_MAX_STATIONS_REACHED, DisambiguateScreen::STATE_MAX_STATIONS, MSG_MAX_STATIONS,
         SCREEN_STATIONS},
        {VELMARA_ERROR_STATION_EXISTS, DisambiguateScreen::STATE_EXISTS, MSG_STATION_EXISTS, SCREEN_SEARCH},
        {1099, DisambiguateScreen::STATE_NOT_CREATED, MSG_STATION_NOT_CREATED, SCREEN_SEARCH},
        {VELMARA_ERROR_OUT_OF_MEMORY, DisambiguateScreen::STATE_NOT_CREATED, MSG_STATION_NOT_CREATED,
         SCREEN_SEARCH},
        {VELMARA_ERROR_NETWORK, DisambiguateScreen::STATE_NETWORK, MSG_NETWORK_ERROR, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Each case begins with a fresh creation from one exact artist.
        DisambiguateScreen& screen =
            resultsOf(list({artist("Juno Vale", 100)}), Json::Value(Json::arrayValue));
        ASSERT_EQ(screen.state(), DisambiguateScreen::STATE_CREATING);
        // A creation the player's menu started carries its track and is not this screen's.
        post(UM_CREATE_STATION_DONE, c.code, 1234);
        EXPECT_EQ(screen.state(), DisambiguateScreen::STATE_CREATING);
        // With lParam 0 the completion belongs to this screen's own creation.
        post(UM_CREATE_STATION_DONE, c.code);
        EXPECT_EQ(screen.state(), c.state);
        EXPECT_EQ(screen.message(), text(c.message));
        // The worker's own late reply changes nothing.
        settle();
        EXPECT_EQ(screen.state(), c.state);
        key(VK_RETURN);
        if (c.leadsTo < 0)
            EXPECT_FALSE(m_pClient->running());
        else
            EXPECT_EQ(m_pClient->currentScreenIndex(), c.leadsTo);
    }
}

TEST_F(SearchScreensTest, ACreatedStationPlaysUnlessItIsPlayingAlready)
{
    VelmaraPhone& phone = m_pClient->phone();
    phone.addStation(
        std::make_unique<VelmaraStation>("1", "Juno Vale Radio", "t1", true, true, true, false, false));
    phone.addStation(
        std::make_unique<VelmaraStation>("2", "Moth Radio", "t2", true, true, true, false, false));
    VelmaraStation* juno = phone.findStationByID("1");
    VelmaraStation* moth = phone.findStationByID("2");

    DisambiguateScreen& screen = resultsOf(list({artist("Juno Vale", 100)}), Json::Value(Json::arrayValue));
    ASSERT_EQ(screen.state(), DisambiguateScreen::STATE_CREATING);
    // The success completion plays whichever station m_pLastMatchedStation points to.
    phone.m_pLastMatchedStation = juno;
    post(UM_CREATE_STATION_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(phone.m_pCurrentStation, juno);
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_PLAYER);
    // The played station's ID is saved under lastStation.
    EXPECT_EQ(m_pClient->registry().getString("lastStation"), "1");

    // The same station found again: the player is shown and the queue left alone.
    settle();
    // The generation is read after the worker replies have settled.
    const std::uint64_t generation = phone.queueGeneration();
    resultsOf(list({artist("Juno Vale", 100)}), Json::Value(Json::arrayValue));
    phone.m_pLastMatchedStation = juno;
    post(UM_CREATE_STATION_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_PLAYER);
    EXPECT_EQ(phone.m_pCurrentStation, juno);
    // An unchanged generation means the queue was not restarted.
    EXPECT_EQ(phone.queueGeneration(), generation);

    // A different one replaces what plays.
    resultsOf(list({artist("Moth", 100)}), Json::Value(Json::arrayValue));
    phone.m_pLastMatchedStation = moth;
    post(UM_CREATE_STATION_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(phone.m_pCurrentStation, moth);
    // Playing the other station gives the queue a new generation.
    EXPECT_NE(phone.queueGeneration(), generation);
    settle();

    // Success without a station to play is a creation that failed.
    resultsOf(list({artist("Moth", 100)}), Json::Value(Json::arrayValue));
    post(UM_CREATE_STATION_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(screen.state(), DisambiguateScreen::STATE_NOT_CREATED);
    // The station that was playing keeps playing.
    EXPECT_EQ(phone.m_pCurrentStation, moth);
}

TEST_F(SearchScreensTest, APlaylistThatCannotBeFetchedEndsTheChoiceWithItsPage)
{
    DisambiguateScreen& screen =
        resultsOf(list({artist("A", 90), artist("B", 90)}), list({song("C", "D", 90), song("E", "F", 90)}));
    ASSERT_EQ(screen.state(), DisambiguateScreen::STATE_CHOICE);
    // The tracks completion carries the current generation, so it counts while the choice is
    // showing.
    const auto generation = static_cast<std::intptr_t>(m_pClient->phone().queueGeneration());
    post(UM_TRACKS_DONE, ERROR_MAINTENANCE_MODE, generation);
    EXPECT_EQ(screen.state(), DisambiguateScreen::STATE_MAINTENANCE);
}

TEST_F(SearchScreensTest, NothingFoundSaysSoAndReturnsToTheSearch)
{
    // The songs value is null rather than an array, and it is handled as no songs.
    DisambiguateScreen& screen = resultsOf(Json::Value(Json::arrayValue), Json::Value());
    EXPECT_EQ(screen.state(), DisambiguateScreen::STATE_NO_RESULTS);
    EXPECT_EQ(screen.message(), text(MSG_SEARCH_NO_MATCH));
    EXPECT_EQ(rightKey(), IMG_KEY_OK);
    // Escape returns to the search just as OK does.
    key(VK_ESCAPE);
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_SEARCH);
}

} // namespace
