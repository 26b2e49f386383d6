/*
 * Exercises the phone client's station and search calls against a loopback service. The Stations
 * fixture signs a fresh account in before each test. It hands each start call to run() together
 * with its completion message, and compares run()'s returned result code. Tests then read the
 * phone's station list and search results straight from its members. Creating needs a music token
 * taken from a search beforehand, and getStations refreshes the list after a change.
 * StationListShapes bypasses the service: it serves one fixed JSON body from its own HTTP server
 * and builds a new phone for each list, so the client's handling of odd list shapes can be checked
 * directly.
 */
#include "base/Messages.h"
#include "tests/integration/LoopbackServer.h"
#include "tests/integration/ServiceSession.h"

#include <json/writer.h>

namespace {

class Stations : public ServiceSession
{
protected:
    void SetUp() override
    {
        ServiceSession::SetUp();
        // Each test gets an account of its own, so every test starts from a new account's list,
        // which holds only its Medleycast.
        signInNewAccount(uniqueEmail("stations"));
    }

    ResultCode getStations()
    {
        // The lambda captures by reference and is handed to run(), so it must not outlive this
        // call.
        return run([&] { m_pPhone->startGetStations(); }, UM_STATIONS_DONE);
    }
    ResultCode search(const std::string& text)
    {
        // The search text is read from a member rather than passed, so it is set before the start
        // call and stays set afterwards.
        m_pPhone->m_strSearchText = text;
        return run([&] { m_pPhone->startSearchMusic(); }, UM_SEARCH_DONE);
    }
    ResultCode create(const std::string& musicToken)
    {
        return run([&] { m_pPhone->startCreateStation(musicToken); }, UM_CREATE_STATION_DONE);
    }
    std::vector<std::string> names() const
    {
        // Names are kept in list order, so comparisons against them check the order as well as the
        // contents.
        std::vector<std::string> names;
        for (int i = 0; i < m_pPhone->stationCount(); ++i)
            names.push_back(m_pPhone->stationAt(i)->stationName);
        return names;
    }
    // An artist of the catalogue, found through near-match searches on single letters.
    std::string someArtistName()
    {
        // Letters are tried from 'a' on, and the first search that succeeds with at least one
        // artist returns. If "a" finds no artist, "b" is tried, and so on through 'z'.
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            if (search(std::string(1, letter)) == VELMARA_SUCCESS && m_pPhone->countArtists() > 0)
                return m_pPhone->m_artistResults[0]["artistName"].asString();
        }
        // When no letter finds an artist, the test is marked failed but goes on with an empty
        // name.
        ADD_FAILURE() << "no artist found";
        return {};
    }
};

TEST_F(Stations, ANewAccountHasItsMedleycastOnTop)
{
    ASSERT_EQ(getStations(), VELMARA_SUCCESS);
    // A new account holds exactly one station.
    ASSERT_EQ(m_pPhone->stationCount(), 1);
    EXPECT_TRUE(m_pPhone->stationAt(0)->isMedleycast);
    EXPECT_EQ(m_pPhone->stationAt(0)->stationName, "Medleycast");
}

TEST_F(Stations, SearchCountsAndMatchesExactHits)
{
    // The name came from a near-match list, so searching for it again should list it among the
    // exact hits.
    const std::string artist = someArtistName();
    ASSERT_EQ(search(artist), VELMARA_SUCCESS);
    EXPECT_GE(m_pPhone->countExactArtists(), 1);
    const Json::Value exact = m_pPhone->firstExactArtist();
    ASSERT_TRUE(exact.isObject());
    EXPECT_EQ(exact["artistName"].asString(), artist);
    EXPECT_TRUE(VelmaraPhone::isExactMatch(exact));
    // Exact songs are a subset of all songs, so their count never exceeds the song count.
    EXPECT_LE(m_pPhone->countExactSongs(), m_pPhone->countSongs());

    // Clearing the recorded requests here means the next check sees only what the empty search
    // sent.
    resetRequests();
    // Empty text is refused before any music.search request is sent.
    EXPECT_EQ(search(""), VELMARA_ERROR_MISSING_DATA);
    EXPECT_TRUE(requestsFor("music.search").empty());

    // A search with no hits still succeeds; it just leaves both result lists empty.
    ASSERT_EQ(search("zzzzqqqq-no-such-music"), VELMARA_SUCCESS);
    EXPECT_EQ(m_pPhone->countArtists() + m_pPhone->countSongs(), 0);
    EXPECT_TRUE(m_pPhone->firstExactSong().isNull());
}

TEST_F(Stations, CreatingGoesBelowMedleycastAndTheSameStationTwiceAddsNothing)
{
    // The list is loaded first, so the created station can be checked to land at index 1, below
    // the Medleycast.
    ASSERT_EQ(getStations(), VELMARA_SUCCESS);
    ASSERT_EQ(search(someArtistName()), VELMARA_SUCCESS);
    const std::string token = m_pPhone->firstExactArtist()["musicToken"].asString();
    ASSERT_FALSE(token.empty());

    ASSERT_EQ(create(token), VELMARA_SUCCESS);
    ASSERT_EQ(m_pPhone->stationCount(), 2);
    EXPECT_EQ(m_pPhone->m_pLastMatchedStation, m_pPhone->stationAt(1));
    EXPECT_TRUE(m_pPhone->stationAt(0)->isMedleycast);

    VelmaraStation* created = m_pPhone->m_pLastMatchedStation;
    // Creating from the same token again still succeeds but appends nothing, and the last matched
    // pointer stays on the existing entry.
    ASSERT_EQ(create(token), VELMARA_SUCCESS);
    EXPECT_EQ(m_pPhone->stationCount(), 2);
    EXPECT_EQ(m_pPhone->m_pLastMatchedStation, created);

    const auto sent = requestsFor("station.createStation");
    ASSERT_FALSE(sent.empty());
    // The last createStation request body must carry the token as a JSON member.
    EXPECT_NE(sent.back().find("\"musicToken\":\"" + token + "\""), std::string::npos);
}

TEST_F(Stations, RenameAndDeleteReachTheService)
{
    ASSERT_EQ(search(someArtistName()), VELMARA_SUCCESS);
    ASSERT_EQ(create(m_pPhone->firstExactArtist()["musicToken"].asString()), VELMARA_SUCCESS);
    // The list is refreshed after creating, so stationAt(1) reflects the service's view before it
    // is renamed.
    ASSERT_EQ(getStations(), VELMARA_SUCCESS);
    ASSERT_EQ(m_pPhone->stationCount(), 2);

    // The rename takes its target and new name from members, which must be set before
    // startRenameStation.
    m_pPhone->m_pStationToRename = m_pPhone->stationAt(1);
    m_pPhone->m_strNewStationName = "Caf\xC3\xA9 Mornings";
    ASSERT_EQ(run([&] { m_pPhone->startRenameStation(); }, UM_RENAME_STATION_DONE), VELMARA_SUCCESS);
    ASSERT_EQ(getStations(), VELMARA_SUCCESS);
    EXPECT_EQ(names(), (std::vector<std::string>{"Medleycast", "Caf\xC3\xA9 Mornings"}));

    EXPECT_EQ(run([&] { m_pPhone->startDeleteStation(m_pPhone->stationAt(1)); }, UM_DELETE_STATION_DONE),
              VELMARA_SUCCESS);
    ASSERT_EQ(getStations(), VELMARA_SUCCESS);
    EXPECT_EQ(names(), std::vector<std::string>{"Medleycast"});

    Json::Value maintenance;
    maintenance["on"] = true;
    // With maintenance switched on, the next delete is refused with ERROR_MAINTENANCE_MODE.
    adminPost("/admin/maintenance", maintenance);
    EXPECT_EQ(run([&] { m_pPhone->startDeleteStation(m_pPhone->stationAt(0)); }, UM_DELETE_STATION_DONE),
              ERROR_MAINTENANCE_MODE);
}

TEST_F(Stations, AFullListRefusesMoreAndALongerOneKeepsTheFirstHundred)
{
    Json::Value fill;
    fill["username"] = m_pPhone->m_pUser->username;
    fill["count"] = 99;
    // 99 filled stations plus the Medleycast make 100, a full list.
    adminPost("/admin/fill-stations", fill);
    ASSERT_EQ(getStations(), VELMARA_SUCCESS);
    ASSERT_EQ(m_pPhone->stationCount(), 100);
    // The filled stations are all seeded by artists, so a song makes a station that is truly new.
    ASSERT_EQ(search("e"), VELMARA_SUCCESS);
    ASSERT_GT(m_pPhone->countSongs(), 0);
    // The create is refused with ERROR_MAX_STATIONS_REACHED, and the client's list keeps its 100
    // entries.
    EXPECT_EQ(create(m_pPhone->m_songResults[0]["musicToken"].asString()), ERROR_MAX_STATIONS_REACHED);
    EXPECT_EQ(m_pPhone->stationCount(), 100);

    fill["count"] = 50;
    // A further fill makes the service's list longer than the client keeps. The client holds
    // kMaxStations entries, with the Medleycast still first.
    adminPost("/admin/fill-stations", fill);
    ASSERT_EQ(getStations(), VELMARA_SUCCESS);
    EXPECT_EQ(m_pPhone->stationCount(), VelmaraPhone::kMaxStations);
    EXPECT_TRUE(m_pPhone->stationAt(0)->isMedleycast);
}

// A reply that is accepted but holds no list, or not one the client can read, fails like the network
// did and leaves the list the listener sees as it was.
TEST_F(Stations, AReplyWithoutAStationListIsANetworkFailureAndTheOldListStands)
{
    ASSERT_EQ(search(someArtistName()), VELMARA_SUCCESS);
    ASSERT_EQ(create(m_pPhone->firstExactArtist()["musicToken"].asString()), VELMARA_SUCCESS);
    ASSERT_EQ(getStations(), VELMARA_SUCCESS);
    // Two stations make the old list distinguishable from a new account's list.
    const std::vector<std::string> before = names();
    ASSERT_EQ(before.size(), 2u);

    // Each is the fault that makes the service answer the next list request with that reply.
    const auto answering = [](const Json::Value& result) {
        Json::Value fault(Json::objectValue);
        fault["method"] = "user.getStationList";
        fault["result"] = result;
        return fault;
    };
    const auto withStations = [&answering](const Json::Value& stations) {
        Json::Value result(Json::objectValue);
        result["stations"] = stations;
        return answering(result);
    };
    Json::Value station(Json::objectValue);
    station["stationId"] = "1";
    station["stationName"] = "Intruder";
    // The object is keyed by "0" and holds a readable station, so it is refused as a list even
    // though its member could be read.
    Json::Value keyed(Json::objectValue);
    keyed["0"] = station;
    // This fault carries "reply" instead of "result", which the label describes as an answer that
    // is not JSON.
    Json::Value malformed(Json::objectValue);
    malformed["method"] = "user.getStationList";
    malformed["reply"] = "malformed";
    const std::vector<std::pair<const char*, Json::Value>> faults = {
        {"no stations member", answering(Json::Value(Json::objectValue))},
        {"null stations", withStations(Json::Value())},
        {"stations as text", withStations("Medleycast")},
        {"stations as an object", withStations(keyed)},
        {"a result that is not an object", answering(7)},
        {"not JSON", malformed},
    };
    // Each fault is set just before one list request, and the label names the case that fails.
    for (const auto& [label, fault] : faults) {
        adminPost("/admin/fault", fault);
        EXPECT_EQ(getStations(), VELMARA_ERROR_NETWORK) << label;
        EXPECT_EQ(names(), before) << label;
    }
    // Once every fault has been used up, a plain refresh succeeds again with the same list.
    EXPECT_EQ(getStations(), VELMARA_SUCCESS);
    EXPECT_EQ(names(), before);
}

// Station lists of shapes the stand-in service does not make, served as they are.
class StationListShapes : public ::testing::Test
{
protected:
    // The handler answers every POST with whatever namesFor last stored. It takes the mutex
    // because the server's threads read m_strBody while the test thread writes it.
    StationListShapes()
    {
        m_server.server().Post("/services/json/",
                               [this](const httplib::Request&, httplib::Response& response) {
                                   std::lock_guard lock(m_mutex);
                                   response.set_content(m_strBody, "application/json");
                               });
        m_server.start();
    }

    // Wraps the stations in a reply marked "ok" and points a new phone at the local server. It
    // then calls getStations directly rather than through run(), and returns the names in the
    // order the client kept them.
    std::vector<std::string> namesFor(const Json::Value& stations)
    {
        Json::Value reply;
        reply["stat"] = "ok";
        reply["result"]["stations"] = stations;
        {
            std::lock_guard lock(m_mutex);
            m_strBody = Json::writeString(Json::StreamWriterBuilder(), reply);
        }
        Settings settings = Settings::load({});
        settings.host = "127.0.0.1";
        settings.httpPort = m_server.port();
        platform::MessageQueue queue;
        platform::Registry registry(m_folder.file("registry"));
        VelmaraPhone phone(settings, queue, registry);
        // Gives the phone a default-constructed user so that it has one when it asks for the list.
        phone.m_pUser = std::make_unique<VelmaraUser>();
        EXPECT_EQ(phone.getStations(), VELMARA_SUCCESS);
        std::vector<std::string> names;
        for (int i = 0; i < phone.stationCount(); ++i)
            names.push_back(phone.stationAt(i)->stationName);
        return names;
    }

    // These members are declared before m_server, so they are built before the server and
    // destroyed after it, and they outlive every handler call.
    TempFolder m_folder;
    std::mutex m_mutex;
    std::string m_strBody;
    LoopbackServer m_server;

    // Builds a complete, readable entry whose id and token are derived from the name. For example,
    // station("a") has stationId "id-a" and stationToken "token-a".
    static Json::Value station(const std::string& name, bool medleycast = false, bool shared = false)
    {
        Json::Value entry;
        entry["stationId"] = "id-" + name;
        entry["stationName"] = name;
        entry["stationToken"] = "token-" + name;
        entry["isMedleycast"] = medleycast;
        entry["isShared"] = shared;
        entry["allowDelete"] = true;
        return entry;
    }
};

TEST_F(StationListShapes, MedleycastComesFirstOnlyWhenItIsTheListenersOwn)
{
    using Names = std::vector<std::string>;
    Json::Value plain(Json::arrayValue);
    plain.append(station("a"));
    plain.append(station("b"));
    EXPECT_EQ(namesFor(plain), (Names{"a", "b"}));

    Json::Value middle(Json::arrayValue);
    middle.append(station("a"));
    middle.append(station("mix", true));
    middle.append(station("b"));
    // The listener's own Medleycast moves to the front and is shown as "Medleycast", not under its
    // sent name "mix".
    EXPECT_EQ(namesFor(middle), (Names{"Medleycast", "a", "b"}));

    Json::Value two(Json::arrayValue);
    two.append(station("a"));
    two.append(station("first mix", true));
    two.append(station("second mix", true));
    // Only the first own Medleycast is moved and renamed; the second keeps both its place and its
    // name.
    EXPECT_EQ(namesFor(two), (Names{"Medleycast", "a", "second mix"}));

    Json::Value shared(Json::arrayValue);
    shared.append(station("a"));
    shared.append(station("friend's mix", true, true));
    // A shared Medleycast is neither moved nor renamed.
    EXPECT_EQ(namesFor(shared), (Names{"a", "friend's mix"}));

    // An empty list still succeeds and yields no names.
    EXPECT_EQ(namesFor(Json::Value(Json::arrayValue)), Names{});
}

// A shared station's name cannot reorder what is drawn after it on another listener's screen.
TEST_F(StationListShapes, DirectionControlsInNamesAreRemoved)
{
    Json::Value list(Json::arrayValue);
    list.append(station("Jazz \xE2\x80\xAE"
                        "3pm\xE2\x80\xAC"));
    list.append(station("\xE2\x81\xA7Rock\xE2\x81\xA9\x1B[2J"));
    // The multi-byte sequences and the 0x1B byte are dropped, and the printable characters around
    // them stay.
    EXPECT_EQ(namesFor(list), (std::vector<std::string>{"Jazz 3pm", "Rock[2J"}));
}

// One entry that cannot be read leaves the others standing, in the order the service sent them.
TEST_F(StationListShapes, AnUnreadableEntryIsLeftOutAndTheOthersStand)
{
    using Names = std::vector<std::string>;
    // Returns a full station with one member replaced by the given value.
    const auto withMember = [](const char* name, const Json::Value& value) {
        Json::Value entry = station("odd");
        entry[name] = value;
        return entry;
    };
    Json::Value listed(Json::objectValue);
    listed["name"] = "x";
    const std::vector<std::pair<const char*, Json::Value>> unreadable = {
        {"a number", Json::Value(7)},
        {"a text", Json::Value("Medleycast")},
        {"null", Json::Value()},
        {"a list", Json::Value(Json::arrayValue)},
        {"a flag as text", withMember("isMedleycast", "yes")},
        {"a flag as an object", withMember("allowDelete", listed)},
        {"the name as an object", withMember("stationName", listed)},
        {"the id as a number", withMember("stationId", 12)},
        {"no token", withMember("stationToken", Json::Value())},
    };
    // Each bad entry sits between "a" and an own Medleycast, so one run checks three things: the
    // bad entry is skipped, the Medleycast still moves first, and "a" and "b" keep their order.
    for (const auto& [label, entry] : unreadable) {
        Json::Value list(Json::arrayValue);
        list.append(station("a"));
        list.append(entry);
        list.append(station("mix", true));
        list.append(station("b"));
        EXPECT_EQ(namesFor(list), (Names{"Medleycast", "a", "b"})) << label;
    }
}

} // namespace
