#include "tests/ui/ListenerUi.h"

#include <algorithm>

namespace {

using namespace window_ui;

constexpr std::uint32_t kSlideGrey = 0xCCCCCC;
constexpr std::uint32_t kWhite = 0xFFFFFF;

class SearchScreenUi : public ListenerUi
{
protected:
    // The suite's service has tracks long enough, played in real time, that no playlist runs out
    // within a test: a second playlist request for a station then means it was started again.
    static void SetUpTestSuite()
    {
        std::string why;
        s_pServer = XServer::start(why);
        if (!s_pServer)
            return;
        velmara::testing::ServiceProcess::Options options;
        options.trackSeconds = 20;
        s_pService = std::make_unique<velmara::testing::ServiceProcess>(options);
        if (!s_pService->start())
            s_pService.reset();
        std::filesystem::create_directories(shotFolder());
    }

    // Signs a new listener in and opens the search from the station list's create row.
    std::string openSearch(const std::string& extra = "")
    {
        const std::string window = startAsNewListener("--audio-sink 'fakesink sync=true' " + extra);
        if (window.empty())
            return {};
        key(window, "Return");
        if (!waitForState("SearchScreen", 0))
            return {};
        return window;
    }
    void search(const std::string& window, const std::string& text)
    {
        type(window, text);
        key(window, "Return");
    }

    std::size_t count(const std::string& method, const std::string& part = "")
    {
        const std::vector<std::string> texts = requestsFor(method);
        return static_cast<std::size_t>(
            std::count_if(texts.begin(), texts.end(),
                          [&](const std::string& text) { return text.find(part) != std::string::npos; }));
    }
    std::string lastRequest(const std::string& method)
    {
        const std::vector<std::string> texts = requestsFor(method);
        return texts.empty() ? std::string() : texts.back();
    }

    // What the service finds for a text, asked by the listener's own second session.
    std::unique_ptr<VelmaraPhone> searched(const std::string& text)
    {
        auto phone = listenerSession();
        if (!phone)
            return nullptr;
        phone->m_strSearchText = text;
        EXPECT_EQ(phone->searchMusic(), VELMARA_SUCCESS);
        return phone;
    }
    // The listener's station of that name as the service lists it, or null.
    std::unique_ptr<VelmaraStation> station(const std::string& name)
    {
        const auto phone = listenerSession();
        if (!phone || phone->getStations() != VELMARA_SUCCESS)
            return nullptr;
        for (int i = 0; i < phone->stationCount(); ++i) {
            if (phone->stationAt(i)->stationName == name)
                return std::make_unique<VelmaraStation>(*phone->stationAt(i));
        }
        return nullptr;
    }

    // The player, once it plays, shows its slides as grey cards; no screen of the search shows that
    // grey.
    bool playerShown(const std::string& window, const std::string& name, int width, int height)
    {
        if (!waitForLog("PlayerScreen: state 1\n"))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            const Shot shot = shootDrawn(window, name, width, height);
            int grey = 0;
            for (int y = 0; y < shot.height(); y += 2) {
                for (int x = 0; x < shot.width(); x += 2)
                    grey += shot.at(x, y) == kSlideGrey;
            }
            if (grey > 500)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
    // The entry form shows its white edit field in the upper half of the window.
    static bool entryShown(const Shot& shot)
    {
        for (int y = 0; y < shot.height() / 2; ++y) {
            if (shot.at(shot.width() / 2, y) == kWhite)
                return true;
        }
        return false;
    }
};

TEST_F(SearchScreenUi, AnArtistsExactNameMakesItsStationAndPlaysItAndFindingItAgainPlaysOn)
{
    const std::string window = openSearch();
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(entryShown(look(window, "search-entry-480x640", 480, 640)));
    key(window, "ctrl+r");
    EXPECT_TRUE(entryShown(look(window, "search-entry-640x480", 640, 480)));
    key(window, "ctrl+r");

    // Back goes to the station list, whose create row comes back here.
    key(window, "F1");
    ASSERT_TRUE(waitForLog("StationScreen: state 0\n"));
    key(window, "Return");
    ASSERT_TRUE(waitForState("SearchScreen", 0));

    const auto found = searched("Juno Vale");
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->countExactArtists(), 1);
    ASSERT_EQ(found->countExactSongs(), 0);
    const std::string token = found->firstExactArtist()["musicToken"].asString();
    const std::size_t created = count("station.createStation");

    search(window, "Juno Vale");
    ASSERT_TRUE(waitForState("SearchScreen", 2));
    ASSERT_TRUE(waitForState("DisambiguateScreen", 4));
    ASSERT_TRUE(waitForLog("DisambiguateScreen: playing station "));
    EXPECT_EQ(logText().find("DisambiguateScreen: state 1"), std::string::npos) << "no choice is offered";
    EXPECT_NE(lastRequest("music.search").find(R"("searchText":"Juno Vale")"), std::string::npos);
    EXPECT_EQ(count("station.createStation"), created + 1);
    EXPECT_NE(lastRequest("station.createStation").find(R"("musicToken":")" + token + "\""),
              std::string::npos);
    const auto juno = station("Juno Vale Radio");
    ASSERT_NE(juno, nullptr);
    EXPECT_TRUE(waitForLog(juno->stationId + "\n"));
    EXPECT_TRUE(playerShown(window, "search-played-480x640", 480, 640)) << logLinesWith("WMPPlayer");
    const std::string playlistOf = R"("stationToken":")" + juno->stationToken + "\"";
    EXPECT_EQ(count("station.getPlaylist", playlistOf), 1u);

    // Found again while it plays: the player comes back and the station is not started again.
    key(window, "Escape");
    ASSERT_TRUE(waitForLog("StationScreen: state 0\n"));
    key(window, "Return");
    ASSERT_TRUE(waitForState("SearchScreen", 0));
    search(window, "Juno Vale");
    ASSERT_TRUE(waitForState("DisambiguateScreen", 4));
    EXPECT_TRUE(playerShown(window, "search-played-again-480x640", 480, 640));
    EXPECT_EQ(count("station.createStation"), created + 2);
    EXPECT_EQ(count("station.getPlaylist", playlistOf), 1u);
    EXPECT_NE(logText().find("DisambiguateScreen: station " + juno->stationId + " is playing already\n"),
              std::string::npos);
}

TEST_F(SearchScreenUi, ATextMatchingSeveralSongsAndArtistsAsksWhichThenListsThemAndPlaysTheChosenOne)
{
    const std::string window = openSearch();
    ASSERT_FALSE(window.empty());
    // One artist and two songs begin with the text; none is an exact match.
    const auto found = searched("Static");
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->countExactArtists() + found->countExactSongs(), 0);
    ASSERT_EQ(found->countArtists(), 1);
    ASSERT_EQ(found->countSongs(), 2);
    const Json::Value chosen = found->m_songResults[1];
    const std::string token = chosen["musicToken"].asString();

    search(window, "Static");
    ASSERT_TRUE(waitForState("DisambiguateScreen", 1));
    look(window, "choice-480x640", 480, 640);
    key(window, "ctrl+r");
    look(window, "choice-640x480", 640, 480);
    key(window, "ctrl+r");

    // " The Song", then the second song of the list.
    key(window, "Down");
    key(window, "Return");
    ASSERT_TRUE(waitForState("DisambiguateScreen", 3));
    look(window, "songs-480x640", 480, 640);
    key(window, "ctrl+r");
    look(window, "songs-640x480", 640, 480);
    key(window, "ctrl+r");
    key(window, "Down");
    key(window, "Return");
    ASSERT_TRUE(waitForState("DisambiguateScreen", 4));
    ASSERT_TRUE(waitForLog("DisambiguateScreen: playing station "));
    EXPECT_NE(lastRequest("station.createStation").find(R"("musicToken":")" + token + "\""),
              std::string::npos);
    const auto made = station(chosen["songName"].asString() + " Radio");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(playerShown(window, "song-played-480x640", 480, 640));
    EXPECT_EQ(count("station.getPlaylist", R"("stationToken":")" + made->stationToken + "\""), 1u);
}

TEST_F(SearchScreenUi, NothingTypedAndNothingFoundSayWhyAndLeadBackToTheSearch)
{
    const std::string window = openSearch();
    ASSERT_FALSE(window.empty());
    const std::size_t searches = count("music.search");

    key(window, "Return");
    ASSERT_TRUE(waitForState("SearchScreen", 1));
    look(window, "search-empty-480x640", 480, 640);
    key(window, "ctrl+r");
    look(window, "search-empty-640x480", 640, 480);
    EXPECT_EQ(count("music.search"), searches) << "nothing typed, nothing asked";
    key(window, "Return");
    ASSERT_TRUE(waitForState("SearchScreen", 0));

    // A slow answer shows the busy box meanwhile.
    adminPost("/admin/fault", R"({"method": "music.search", "delayMs": 1500})");
    search(window, "Qzxv Wrrk");
    ASSERT_TRUE(waitForState("SearchScreen", 2));
    look(window, "search-busy-640x480", 640, 480);
    ASSERT_TRUE(waitForState("DisambiguateScreen", 0));
    look(window, "no-match-640x480", 640, 480);
    key(window, "ctrl+r");
    look(window, "no-match-480x640", 480, 640);
    EXPECT_NE(lastRequest("music.search").find(R"("searchText":"Qzxv Wrrk")"), std::string::npos);
    key(window, "Return");
    ASSERT_TRUE(waitForState("SearchScreen", 0));
}

TEST_F(SearchScreenUi, ADroppedSearchOffersRetryWhichFindsTheArtistAndBackKeepsTheText)
{
    const std::string window = openSearch();
    ASSERT_FALSE(window.empty());
    const std::size_t asked = count("music.search", R"("searchText":"Juno Vale")");

    // The connection drops once: the page says so, with Retry beside Exit.
    adminPost("/admin/fault", R"({"method": "music.search", "reply": "drop", "count": 2})");
    search(window, "Juno Vale");
    ASSERT_TRUE(waitForState("SearchScreen", 4));
    look(window, "search-dropped-480x640", 480, 640);
    key(window, "ctrl+r");
    look(window, "search-dropped-640x480", 640, 480);
    key(window, "ctrl+r");

    // Back returns to the form with the text still there; sent again, it drops again.
    key(window, "Escape");
    ASSERT_TRUE(waitForState("SearchScreen", 0));
    key(window, "Return");
    ASSERT_TRUE(waitForState("SearchScreen", 2));
    ASSERT_TRUE(waitForState("SearchScreen", 4));

    // Retry asks again, and this time the artist is found and plays.
    key(window, "F1");
    ASSERT_TRUE(waitForState("SearchScreen", 2));
    ASSERT_TRUE(waitForState("DisambiguateScreen", 4));
    ASSERT_TRUE(waitForLog("DisambiguateScreen: playing station "));
    EXPECT_GE(count("music.search", R"("searchText":"Juno Vale")"), asked + 3);
    EXPECT_TRUE(playerShown(window, "search-retried-480x640", 480, 640));
}

TEST_F(SearchScreenUi, ADroppedStationCreationOffersRetryWhichMakesTheStation)
{
    const std::string window = openSearch();
    ASSERT_FALSE(window.empty());
    // The artist is found, but the connection drops while the station is made. libcurl quietly
    // sends a request again once when a reused connection dies, so two drops reach the listener
    // as one.
    adminPost("/admin/fault", R"({"method": "station.createStation", "reply": "drop", "count": 2})");
    search(window, "Juno Vale");
    ASSERT_TRUE(waitForState("DisambiguateScreen", 4));
    ASSERT_TRUE(waitForState("DisambiguateScreen", 7));
    look(window, "create-dropped-480x640", 480, 640);
    key(window, "ctrl+r");
    look(window, "create-dropped-640x480", 640, 480);
    key(window, "ctrl+r");
    // Retry asks for the same station again (once more if the second drop was left for it), and
    // then it plays.
    key(window, "F1");
    ASSERT_TRUE(waitForState("DisambiguateScreen", 4));
    const auto droppedAgain = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = logText();
            const std::size_t played = text.find("DisambiguateScreen: playing station ", m_logOffset);
            const std::size_t dropped = text.find("DisambiguateScreen: state 7\n", m_logOffset);
            if (played != std::string::npos || dropped != std::string::npos)
                return dropped < played;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    if (droppedAgain()) {
        ASSERT_TRUE(waitForState("DisambiguateScreen", 7));
        key(window, "F1");
        ASSERT_TRUE(waitForState("DisambiguateScreen", 4));
    }
    ASSERT_TRUE(waitForLog("DisambiguateScreen: playing station "));
    EXPECT_TRUE(playerShown(window, "create-retried-480x640", 480, 640));
}

TEST_F(SearchScreenUi, TheSmallScreenShowsTheFormTheChoiceAndLongListsInBothOrientations)
{
    const std::string window = openSearch("--window-size 240x320");
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(entryShown(look(window, "search-entry-240x320", 240, 320)));
    key(window, "ctrl+r");
    EXPECT_TRUE(entryShown(look(window, "search-entry-320x240", 320, 240)));
    key(window, "Return");
    ASSERT_TRUE(waitForState("SearchScreen", 1));
    look(window, "search-empty-320x240", 320, 240);
    key(window, "Return");
    ASSERT_TRUE(waitForState("SearchScreen", 0));

    // Several artists and the service's ten songs at most have a word that begins with "S": more
    // than a turned small screen has rows for.
    const auto found = searched("S");
    ASSERT_NE(found, nullptr);
    ASSERT_GT(found->countArtists(), 1);
    ASSERT_EQ(found->countSongs(), 10);
    search(window, "S");
    ASSERT_TRUE(waitForState("DisambiguateScreen", 1));
    look(window, "choice-320x240", 320, 240);
    key(window, "ctrl+r");
    look(window, "choice-240x320", 240, 320);
    key(window, "Return");
    ASSERT_TRUE(waitForState("DisambiguateScreen", 2));
    look(window, "artists-240x320", 240, 320);
    key(window, "Escape");
    ASSERT_TRUE(waitForState("DisambiguateScreen", 1));
    key(window, "Down");
    key(window, "Return");
    ASSERT_TRUE(waitForState("DisambiguateScreen", 3));
    key(window, "Up");
    look(window, "songs-last-240x320", 240, 320);
    key(window, "ctrl+r");
    look(window, "songs-last-320x240", 320, 240);

    // Back twice returns to the search form.
    key(window, "Escape");
    key(window, "Escape");
    ASSERT_TRUE(waitForState("SearchScreen", 0));
}

} // namespace
