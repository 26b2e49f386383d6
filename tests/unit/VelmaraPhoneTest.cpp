/*
 * Tests the phone session: its station list, track queue, volume, service URLs, clock sync, and
 * the worker threads that run service calls and post their result to a message queue. The fixture
 * builds the phone on a settings object, a message queue and a registry file in a temporary
 * folder. A recording player logs each call as text, so tests assert on the exact sequence of
 * player calls. Tests often set internal fields directly to reach a state and then call one
 * method. Teardown waits for worker threads and restores the system clock, because some calls
 * start background fetches and some tests fix or advance the clock.
 */
#include "session/VelmaraPhone.h"
#include "base/BuildPaths.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/Idle.h"
#include "base/Messages.h"
#include "base/Settings.h"
#include "base/TimeUtils.h"
#include "platform/MessageQueue.h"
#include "platform/Registry.h"
#include "session/SessionView.h"
#include "session/WorkerThread.h"
#include "tests/support/RecordingPlayer.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>
#include <utility>
#include <vector>

using ::testing::ElementsAre;

namespace {

class VelmaraPhoneTest : public ::testing::Test
{
protected:
    // Members are initialised in declaration order, so the folder, settings, queue, registry and
    // player all exist before the phone that is given references to them.
    VelmaraPhoneTest() : m_registry(m_folder.file("registry")), m_phone(m_settings, m_queue, m_registry)
    {
        m_phone.setPlayer(&m_player);
    }
    ~VelmaraPhoneTest() override
    {
        // Background fetches started by a test are waited for so none is still running when the
        // members are destroyed. The clock returns to system time for the next test.
        waitForWorkerThreads(std::chrono::seconds(10));
        platform::clock::useSystemTime();
    }

    VelmaraStation* add(const std::string& id, bool medleycast = false)
    {
        // Every station gets the same fixed flags except medleycast. The phone's own pointer is
        // returned, which is null when the list refused the station.
        m_phone.addStation(std::make_unique<VelmaraStation>(id, "Station " + id, "token-" + id, true, true,
                                                            true, false, medleycast));
        return m_phone.findStationByID(id);
    }

    std::vector<std::string> stationIds() const
    {
        std::vector<std::string> ids;
        // Ids come out in the phone's display order, index 0 first.
        for (int i = 0; i < m_phone.stationCount(); ++i)
            ids.push_back(m_phone.stationAt(i)->stationId);
        return ids;
    }

    TempFolder m_folder;
    Settings m_settings;
    platform::MessageQueue m_queue;
    platform::Registry m_registry;
    RecordingPlayer m_player;
    VelmaraPhone m_phone;
};

TEST_F(VelmaraPhoneTest, NewStationsGoOnTopButBelowMedleycast)
{
    add("a");
    EXPECT_THAT(stationIds(), ElementsAre("a"));
    add("b");
    add("c");
    // Each new station is inserted at the top, so the latest one added comes first.
    EXPECT_THAT(stationIds(), ElementsAre("c", "b", "a"));

    m_phone.clearStations();
    add("medley", true);
    add("x");
    add("y");
    // A medleycast station stays first, and later stations go right under it.
    EXPECT_THAT(stationIds(), ElementsAre("medley", "y", "x"));
}

TEST_F(VelmaraPhoneTest, AFullListTakesNoMore)
{
    for (int i = 0; i < VelmaraPhone::kMaxStations; ++i)
        add(std::to_string(i));
    // The list is full, so this add is ignored and every earlier station remains. Finding "99"
    // relies on kMaxStations being over 99.
    add("one-too-many");
    EXPECT_EQ(m_phone.stationCount(), VelmaraPhone::kMaxStations);
    EXPECT_EQ(m_phone.findStationByID("one-too-many"), nullptr);
    EXPECT_NE(m_phone.findStationByID("0"), nullptr);
    EXPECT_FALSE(m_phone.hasStationWithID("one-too-many"));
    EXPECT_TRUE(m_phone.hasStationWithID("99"));
}

TEST_F(VelmaraPhoneTest, RemovingThePlayingStationStopsThePlayer)
{
    add("a");
    VelmaraStation* playing = add("b");
    add("c");
    // The current station is set directly, as if it were playing.
    m_phone.m_pCurrentStation = playing;

    m_phone.removeStation(playing);
    EXPECT_EQ(m_phone.m_pCurrentStation, nullptr);
    // Removing the playing station stops and closes the player and clears the current station; the
    // others keep their order.
    EXPECT_THAT(m_player.calls(), ElementsAre("stop", "close"));
    EXPECT_THAT(stationIds(), ElementsAre("c", "a"));

    m_player.clear();
    m_phone.m_pCurrentStation = m_phone.findStationByID("a");
    // Removing a station other than the current one makes no player call and leaves the current
    // pointer as it was.
    m_phone.removeStation(m_phone.findStationByID("c"));
    EXPECT_TRUE(m_player.calls().empty());
    EXPECT_THAT(stationIds(), ElementsAre("a"));
    EXPECT_EQ(m_phone.m_pCurrentStation, m_phone.findStationByID("a"));
}

TEST_F(VelmaraPhoneTest, PlayStationStartsAFreshQueueAndRemembersTheStation)
{
    VelmaraStation* station = add("42");
    m_phone.m_aTracks.push_back(
        std::make_unique<VelmaraTrack>("t", "s", "a", "h", "l", "art", "al", "", "", "", true, 0));
    m_phone.m_iCurrentTrack = 0;

    // Playing a station stops and closes the player, empties the queue, resets the current index
    // to -1 and stores the station id in the registry under lastStation. It also starts a playlist
    // fetch, whose reply arrives on the message queue.
    EXPECT_TRUE(m_phone.playStation(station));
    EXPECT_THAT(m_player.calls(), ElementsAre("stop", "close"));
    EXPECT_EQ(m_phone.trackCount(), 0);
    EXPECT_EQ(m_phone.m_iCurrentTrack, -1);
    EXPECT_EQ(m_phone.m_pCurrentStation, station);
    EXPECT_EQ(m_registry.getString("lastStation"), "42");

    // Nobody is signed in, so the playlist fetch it started reports exactly that.
    platform::Message message;
    ASSERT_TRUE(m_queue.get(message, std::chrono::seconds(10)));
    EXPECT_EQ(message.message, UM_TRACKS_DONE);
    EXPECT_EQ(static_cast<ResultCode>(message.wParam), VELMARA_ERROR_NOT_SIGNED_IN);
}

TEST_F(VelmaraPhoneTest, UrlEncodingKeepsOnlyUnreservedCharacters)
{
    struct Case
    {
        std::string text;
        const char* encoded;
    };
    // Letters, digits and - _ . are kept, as are the characters ! ' ( ) *. Every other byte,
    // including ~, space and bytes above 0x7F, becomes % followed by two lower-case hex digits.
    const Case cases[] = {
        {"a b+c/d=", "a%20b%2bc%2fd%3d"},
        {"A-z_0.9~", "A-z_0.9%7e"},
        {"!'()*", "!'()*"},
        {"$&,:;?@\"<>#%{}|^[]`\\", "%24%26%2c%3a%3b%3f%40%22%3c%3e%23%25%7b%7d%7c%5e%5b%5d%60%5c"},
        {std::string("\x01\x7f\x80\xff", 4), "%01%7f%80%ff"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VelmaraPhone::urlEncode(c.text), c.encoded) << c.text;
}

TEST_F(VelmaraPhoneTest, ServiceUrlsCarryOnlyTheValuesGiven)
{
    m_settings.host = "radio.example";
    // An empty token, partner or user id leaves its parameter out. The second argument chooses
    // https over http, and each value is URL-encoded.
    EXPECT_EQ(m_phone.buildServiceUrl("test.checkLicensing", false, "", "", ""),
              "http://radio.example/services/json/?method=test.checkLicensing");
    EXPECT_EQ(m_phone.buildServiceUrl("station.getStations", true, "", "42", ""),
              "https://radio.example/services/json/?method=station.getStations&partner_id=42");
    EXPECT_EQ(
        m_phone.buildServiceUrl("m", true, "a b", "p/1", "u=2"),
        "https://radio.example/services/json/?method=m&auth_token=a%20b&partner_id=p%2f1&user_id=u%3d2");

    // Once ports are set in the settings, each scheme gets its own port after the host.
    m_settings.httpPort = 8080;
    m_settings.httpsPort = 8443;
    EXPECT_EQ(m_phone.buildServiceUrl("m", false, "", "", ""),
              "http://radio.example:8080/services/json/?method=m");
    EXPECT_EQ(m_phone.buildServiceUrl("m", true, "", "", ""),
              "https://radio.example:8443/services/json/?method=m");
}

TEST_F(VelmaraPhoneTest, SyncTimeFollowsTheServerClockFromTheLastLogin)
{
    constexpr std::uint64_t kLocal = 1'700'000'000;
    platform::clock::setFixedTime(kLocal * kFileTimeUnitsPerSecond);
    // Before any sync, getSyncTime gives the local clock in seconds. Only the low 32 bits are
    // compared.
    EXPECT_EQ(static_cast<std::uint32_t>(m_phone.getSyncTime()), static_cast<std::uint32_t>(kLocal));

    m_phone.m_serverTimeAtSync = 0x1'2345'6789ULL;
    m_phone.m_localTimeAtSync = kLocal;
    // After a sync that stored server time S at local time L, the result is S plus the seconds
    // since L: 10 seconds later the low bits read 0x23456789 + 10.
    platform::clock::advance(10 * kFileTimeUnitsPerSecond);
    EXPECT_EQ(static_cast<std::uint32_t>(m_phone.getSyncTime()), 0x2345'6789u + 10);
}

TEST_F(VelmaraPhoneTest, VolumeMovesInStepsAndStaysInRange)
{
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        m_phone.volumeUp();
        seen.push_back(m_phone.m_iVolume);
    }
    for (int i = 0; i < 8; ++i) {
        m_phone.volumeDown();
        seen.push_back(m_phone.m_iVolume);
    }
    // Volume starts at 75 and moves in steps of 15, clamped to 0..100: 75, 90, then 100 twice, and
    // down through 85 to 10, then 0 twice. Each change is passed on to the player.
    EXPECT_THAT(seen, ElementsAre(90, 100, 100, 85, 70, 55, 40, 25, 10, 0, 0));
    EXPECT_EQ(m_player.calls().back(), "volume 0");
}

TEST_F(VelmaraPhoneTest, OnlyVolumeKeysChangeTheVolume)
{
    constexpr std::intptr_t kVolumeBit = 0x20000;
    // Without the 0x20000 bit a key code is not taken as a volume key, and with the bit 0x0D is
    // not one either; both return false.
    EXPECT_FALSE(m_phone.handleVolumeKey(0x26, 0));
    EXPECT_FALSE(m_phone.handleVolumeKey(0x0D, kVolumeBit));
    EXPECT_EQ(m_phone.m_iVolume, 75);
    // An extra low bit beside 0x20000 does not stop 0x26 from raising the volume one step; 0x28
    // lowers it.
    EXPECT_TRUE(m_phone.handleVolumeKey(0x26, kVolumeBit | 1));
    EXPECT_EQ(m_phone.m_iVolume, 90);
    EXPECT_TRUE(m_phone.handleVolumeKey(0x28, kVolumeBit));
    EXPECT_EQ(m_phone.m_iVolume, 75);
}

TEST_F(VelmaraPhoneTest, DeviceIdIsStableLowerCaseHex)
{
    // The id is "wm-" and 40 lower-case hex digits. A second phone on the same settings and
    // registry reads the same id.
    EXPECT_TRUE(std::regex_match(m_phone.m_strDeviceId, std::regex("wm-[0-9a-f]{40}")))
        << m_phone.m_strDeviceId;
    VelmaraPhone again(m_settings, m_queue, m_registry);
    EXPECT_EQ(again.m_strDeviceId, m_phone.m_strDeviceId);
}

TEST(WorkerThread, PostsTheResultOrANetworkErrorWhenTheOperationThrows)
{
    TempFolder folder;
    ASSERT_TRUE(setLogDestination(folder.file("log")));
    platform::MessageQueue queue;
    int track = 7;
    // The callable runs on a new thread. Its result is posted under the given message id as
    // wParam, and the last argument as lParam.
    startWorkerThread(
        queue, "VelmaraPhoneTest", UM_FEEDBACK_DONE, [] { return ERROR_PIN_INCORRECT; },
        reinterpret_cast<std::intptr_t>(&track));
    // A callable that throws still gets a reply: VELMARA_ERROR_NETWORK, with a "caught an error"
    // line in the log.
    startWorkerThread(queue, "VelmaraPhoneThrows", UM_SEARCH_DONE, []() -> ResultCode { throw 2; });

    // Replies are kept by message id, since the two threads may finish in either order.
    std::map<std::uint32_t, platform::Message> received;
    for (int i = 0; i < 2; ++i) {
        platform::Message message;
        ASSERT_TRUE(queue.get(message, std::chrono::seconds(10)));
        received[message.message] = message;
    }
    // Both threads must be finished before the log destination is changed, so their lines are in
    // the file when it is read.
    ASSERT_TRUE(waitForWorkerThreads(std::chrono::seconds(10)));
    setLogDestination("");

    EXPECT_EQ(static_cast<ResultCode>(received[UM_FEEDBACK_DONE].wParam), ERROR_PIN_INCORRECT);
    EXPECT_EQ(received[UM_FEEDBACK_DONE].lParam, reinterpret_cast<std::intptr_t>(&track));
    EXPECT_EQ(static_cast<ResultCode>(received[UM_SEARCH_DONE].wParam), VELMARA_ERROR_NETWORK);
    const std::string log = TempFolder::read(folder.file("log"));
    EXPECT_NE(log.find("NEW THREAD: VelmaraPhoneTest\n"), std::string::npos);
    EXPECT_NE(log.find("VelmaraPhoneThrows: caught an error\n"), std::string::npos);
}

TEST(WorkerThread, AThreadThatCannotStartStillAnswersAndIsNotCounted)
{
    platform::MessageQueue queue;
    // With thread creation made to fail, a reply is still posted, carrying
    // VELMARA_ERROR_OUT_OF_MEMORY and the original lParam. No thread is counted, so a wait with a
    // zero timeout succeeds at once.
    failThreadCreationForTesting(1);
    startWorkerThread(
        queue, "VelmaraPhoneNoThread", UM_SEARCH_DONE, [] { return VELMARA_SUCCESS; }, 5);
    platform::Message message;
    ASSERT_TRUE(queue.get(message, std::chrono::seconds(10)));
    EXPECT_EQ(message.message, UM_SEARCH_DONE);
    EXPECT_EQ(static_cast<ResultCode>(message.wParam), VELMARA_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(message.lParam, 5);
    EXPECT_EQ(runningWorkerThreads(), 0);
    EXPECT_TRUE(waitForWorkerThreads(std::chrono::seconds(0)));
}

// A queue of numbered tracks for the queue's own rules, with no service behind it.
class TrackQueueTest : public VelmaraPhoneTest, public SessionView
{
protected:
    TrackQueueTest()
    {
        // The fixture acts as the phone's view so it can count the tracks dropped from the
        // history.
        m_phone.setView(this);
        m_pStation = add("q");
        m_phone.m_pCurrentStation = m_pStation;
    }

    void append(int count)
    {
        // The queue lock is held while m_aTracks is changed. Names run t0, t1 and on across calls,
        // and m_iIndex is set to each track's position in the queue.
        std::lock_guard lock(m_phone.m_csQueue);
        for (int i = 0; i < count; ++i) {
            const std::string name = "t" + std::to_string(m_iAppended++);
            auto track = std::make_unique<VelmaraTrack>("token-" + name, name, "artist", "http://a/" + name,
                                                        "http://a/" + name, "", "album", "", "", "", true, 0);
            track->m_iIndex = static_cast<int>(m_phone.m_aTracks.size());
            m_phone.m_aTracks.push_back(std::move(track));
        }
    }

    void historyTrimmed(int count) override { m_iTrimmed += count; }

    VelmaraStation* m_pStation = nullptr;
    int m_iAppended = 0;
    int m_iTrimmed = 0;
};

TEST_F(TrackQueueTest, ThePlaylistOfAReplacedQueueChangesNothing)
{
    const std::uint64_t before = m_phone.queueGeneration();
    append(3);
    m_phone.clearTracks();
    // The fetch started for the emptied queue reports back after the station changed.
    EXPECT_EQ(m_phone.handleTracks(VELMARA_SUCCESS, before), VELMARA_STALE_REPLY);
    EXPECT_EQ(m_phone.handleTracks(VELMARA_ERROR_NETWORK, before), VELMARA_STALE_REPLY);
    EXPECT_EQ(m_phone.m_iNetworkRetries, 0);
    EXPECT_TRUE(m_player.calls().empty());

    append(3);
    m_phone.m_iCurrentTrack = 0;
    const std::uint64_t beforeDrop = m_phone.queueGeneration();
    // Dropping the upcoming tracks also moves the generation on and keeps only the current track.
    m_phone.dropUpcomingTracks();
    EXPECT_NE(m_phone.queueGeneration(), beforeDrop);
    EXPECT_EQ(m_phone.trackCount(), 1);
    EXPECT_EQ(m_phone.getTracks(beforeDrop, "token-q"), VELMARA_ERROR_NOT_SIGNED_IN);
}

TEST_F(TrackQueueTest, LateAdAndBannerRepliesFindTheirTrackOrNothing)
{
    append(3);
    m_phone.m_iCurrentTrack = 0;
    // Tracks are matched by m_uSerial rather than position, so a late reply can find its track
    // after others were removed or the current index moved.
    const std::uint64_t removedSerial = m_phone.trackAt(1)->m_uSerial;
    // An ad reply no one waits for removes nothing, whatever its code.
    m_phone.handleAdMetadata(VELMARA_ERROR_NETWORK, removedSerial);
    EXPECT_EQ(m_phone.trackCount(), 3);

    // A failed ad is removed by identity even when the queue before it changed meanwhile.
    m_phone.m_bAdMetadataPending = true;
    m_phone.m_uAdMetadataSerial = removedSerial;
    m_phone.m_iCurrentTrack = 1;
    m_phone.handleAdMetadata(VELMARA_ERROR_NETWORK, removedSerial);
    EXPECT_FALSE(m_phone.m_bAdMetadataPending);
    EXPECT_EQ(m_phone.findTrackBySerial(removedSerial), nullptr);
    EXPECT_EQ(m_phone.trackAt(0)->songName, "t0");

    // A banner reply for another track than the one waited for is dropped.
    m_phone.m_bBannerPending = true;
    m_phone.m_uBannerSerial = m_phone.trackAt(1)->m_uSerial;
    // The reply's serial is not m_uBannerSerial, so the flag stays set for the reply still
    // awaited.
    m_phone.handleBannerAd(VELMARA_SUCCESS, removedSerial);
    EXPECT_TRUE(m_phone.m_bBannerPending);
}

TEST_F(TrackQueueTest, TheHistoryKeepsTheLastHundredTracks)
{
    append(VelmaraPhone::kMaxHistoryTracks + 30);
    // An interaction is recorded first so the idle check does not pause playback during the
    // advances.
    recordInteraction();
    m_phone.m_iCurrentTrack = -1;
    // 130 tracks are queued; after 121 advances the current index would be 120. The history keeps
    // kMaxHistoryTracks behind it, so t0 to t19 are dropped and t20 becomes first.
    const std::uint64_t firstKept = m_phone.trackAt(20)->m_uSerial;
    for (int i = 0; i < VelmaraPhone::kMaxHistoryTracks + 21; ++i)
        m_phone.nextTrack();
    // 121 advances: 120 tracks behind the current one, of which the oldest 20 are gone.
    EXPECT_EQ(m_phone.m_iCurrentTrack, VelmaraPhone::kMaxHistoryTracks);
    EXPECT_EQ(m_iTrimmed, 20);
    EXPECT_EQ(m_phone.trackAt(0)->m_uSerial, firstKept);
    EXPECT_EQ(m_phone.currentTrack()->songName, "t120");
    // After trimming, each remaining track's m_iIndex is renumbered to its new position.
    for (int i = 0; i < m_phone.trackCount(); ++i)
        EXPECT_EQ(m_phone.trackAt(i)->m_iIndex, i);
}

TEST_F(TrackQueueTest, APreparedTrackThatStartsMovesTheQueueOnWithoutAHandOver)
{
    append(3);
    recordInteraction();
    m_player.active = true;
    m_phone.nextTrack();
    // With the player active, nextTrack plays t0 and has the player prepare the next track.
    EXPECT_THAT(m_player.calls(), ElementsAre("stop", "close", "play http://a/t0", "prepare http://a/t1"));
    m_phone.markPlaybackStarted();

    m_player.clear();
    // When the prepared track starts, the phone moves its index on and prepares t2 without
    // stopping or playing anything.
    m_phone.preparedTrackStarted();
    EXPECT_EQ(m_phone.m_iCurrentTrack, 1);
    EXPECT_THAT(m_player.calls(), ElementsAre("prepare http://a/t2"));
    EXPECT_FALSE(m_phone.currentTrack()->m_bPlayed);
    // The player's "Playing" that follows marks it played, as after a hand-over.
    m_phone.markPlaybackStarted();
    EXPECT_TRUE(m_phone.currentTrack()->m_bPlayed);
    ASSERT_TRUE(waitForWorkerThreads(std::chrono::seconds(10)));
}

TEST_F(TrackQueueTest, ChangesToWhatFollowsDropThePreparedTrack)
{
    const std::vector<std::pair<const char*, std::function<void(VelmaraPhone&)>>> changes = {
        {"thumbs-down refill", [](VelmaraPhone& phone) { phone.dropUpcomingTracks(); }},
        {"station change", [](VelmaraPhone& phone) { phone.clearTracks(); }},
        {"removed", [](VelmaraPhone& phone) { phone.removeTrack(phone.trackAt(1)); }},
        {"skip", [](VelmaraPhone& phone) { phone.nextTrack(); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        m_phone.clearTracks();
        append(3);
        recordInteraction();
        m_player.active = true;
        m_phone.nextTrack();
        m_player.clear();
        // The changes are dropping what follows, clearing, removing t1 (the prepared track) and
        // skipping. Each must make the player drop the prepared track exactly once, before any
        // other call.
        change(m_phone);
        const std::vector<std::string> calls = m_player.calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), "drop prepared");
        EXPECT_EQ(std::ranges::count(calls, "drop prepared"), 1);
    }
    // Removing a track that was not prepared leaves the prepared one alone.
    m_phone.clearTracks();
    append(3);
    m_phone.nextTrack();
    m_player.clear();
    // t2 is not the prepared track, so removing it makes no player call.
    m_phone.removeTrack(m_phone.trackAt(2));
    EXPECT_TRUE(m_player.calls().empty());
    ASSERT_TRUE(waitForWorkerThreads(std::chrono::seconds(10)));
}

TEST_F(TrackQueueTest, AListenerWhoWentAwayIsNotPlayedThePreparedTrack)
{
    append(3);
    recordInteraction();
    m_player.active = true;
    m_phone.nextTrack();
    m_player.clear();
    platform::clock::setFixedTime(platform::clock::nowFileTime());
    recordInteraction();
    // 1801 seconds in 100 ns file-time units pass with no interaction.
    platform::clock::advance(1801ULL * 10'000'000);
    // The prepared track starting after that idle time does not advance the queue: the index stays
    // 0, m_bIdlePaused is set and the player is stopped and closed.
    m_phone.preparedTrackStarted();
    EXPECT_EQ(m_phone.m_iCurrentTrack, 0);
    EXPECT_TRUE(m_phone.m_bIdlePaused);
    EXPECT_THAT(m_player.calls(), ElementsAre("stop", "close"));
    platform::clock::useSystemTime();
    ASSERT_TRUE(waitForWorkerThreads(std::chrono::seconds(10)));
}

// Where the history is shown, only the last few played tracks keep their decoded art: a window
// left playing would otherwise hold an image for each of the last hundred tracks.
TEST_F(TrackQueueTest, ShownHistoryKeepsTheArtOfOnlyTheLastFewTracks)
{
    m_phone.clearTracks();
    m_phone.setKeepsHistoryArt(true);
    // kKeptHistoryArt + 3 tracks are played, each given decoded art, and one more advance follows.
    // That leaves exactly three of them too old to keep their art.
    const int played = VelmaraPhone::kKeptHistoryArt + 3;
    append(played + 1);
    recordInteraction();
    // The PNG comes from the build's resource folder, and each decoded image must be non-null, or
    // the checks below would prove nothing.
    const std::string art = TempFolder::read(buildResourceDir() + "/images/41001.png");
    for (int i = 0; i < played; ++i) {
        m_phone.nextTrack();
        m_phone.currentTrack()->m_pAlbumArt = platform::Image::decode(art);
        ASSERT_NE(m_phone.currentTrack()->m_pAlbumArt, nullptr);
    }
    m_phone.nextTrack();
    {
        std::lock_guard lock(m_phone.m_csQueue);
        const int current = m_phone.m_iCurrentTrack;
        EXPECT_EQ(current, played);
        for (int index = 0; index < current; ++index) {
            SCOPED_TRACE(index);
            // Tracks within kKeptHistoryArt of the current one keep their art; the three oldest
            // have it freed.
            EXPECT_EQ(m_phone.trackAt(index)->m_pAlbumArt != nullptr,
                      index >= current - VelmaraPhone::kKeptHistoryArt);
        }
    }
    ASSERT_TRUE(waitForWorkerThreads(std::chrono::seconds(10)));
}

TEST_F(TrackQueueTest, HistoryArtIsKeptOnlyWhereTheHistoryIsShown)
{
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "kept" : "let go");
        m_phone.clearTracks();
        m_phone.setKeepsHistoryArt(kept);
        append(2);
        recordInteraction();
        m_phone.nextTrack();
        VelmaraTrack* first = m_phone.currentTrack();
        first->m_pAlbumArt =
            platform::Image::decode(TempFolder::read(buildResourceDir() + "/images/41001.png"));
        ASSERT_NE(first->m_pAlbumArt, nullptr);
        m_phone.nextTrack();
        // Moving past the first track keeps its art only when setKeepsHistoryArt was true;
        // otherwise it is freed at once.
        EXPECT_EQ(first->m_pAlbumArt != nullptr, kept);
    }
    ASSERT_TRUE(waitForWorkerThreads(std::chrono::seconds(10)));
}

} // namespace
