/*
 * Runs a signed-in session against the test service, through a real player into a silent sink, and
 * checks what it plays, asks for and reports. Playback is both the service fixture and the
 * session's view: the session calls followCurrentTrack and clampToLastIndex, which record each
 * start and each removal. pumpUntil stands in for the main window's loop, handling queue messages
 * as the front end would and keeping the rest for screenCodes. Tests shape the service's replies
 * through fault before they start play. The derived fixtures wrap the player in a RecordingPlayer,
 * or start the service with other arguments for their suite.
 */
#include "app/SessionMessages.h"
#include "base/Clock.h"
#include "base/Idle.h"
#include "base/Messages.h"
#include "base/TimeUtils.h"
#include "player/WMPPlayer.h"
#include "session/SessionView.h"
#include "session/WorkerThread.h"
#include "tests/integration/ServiceSession.h"
#include "tests/support/RecordingPlayer.h"

#include <algorithm>
#include <map>
#include <optional>

namespace {

// A listener playing a station of their own through the real player into a silent sink, with the
// queue's messages handled as the main window handles them.
class Playback : public ServiceSession, public SessionView
{
protected:
    void SetUp() override
    {
        // Must run first: it provides the service, the admin calls and the session m_pPhone that
        // the steps below use.
        ServiceSession::SetUp();
        // A fresh account per test keeps stations and skip counts from leaking between tests.
        signInNewAccount(uniqueEmail("playback"));
        m_pStation = createArtistStation();
        ASSERT_NE(m_pStation, nullptr);
        // The player posts to m_queue, so its events reach the session only through pumpUntil.
        m_pPlayer = std::make_unique<WMPPlayer>(m_queue, *m_pPhone, "fakesink sync=true");
        // setup must succeed before the session is given the player below.
        ASSERT_TRUE(m_pPlayer->setup());
        // The player and the view are wired in before any test calls playStation, so the first
        // track start is already recorded.
        m_pPhone->setPlayer(m_pPlayer.get());
        m_pPhone->setView(this);
        // Marks the listener as active at the start, which the idle and skip tests build on.
        recordInteraction();
        // Cleared last, so request counts in each test cover only what that test set off, not the
        // sign-in and station creation above.
        resetRequests();
    }

    // Play is stopped before the session is torn down. The player is destroyed only after that,
    // since the session was handed a raw pointer to it.
    void TearDown() override
    {
        if (m_pPlayer) {
            m_pPlayer->stop();
            m_pPlayer->close();
        }
        ServiceSession::TearDown();
        m_pPlayer.reset();
        // Undoes any setFixedTime a test made, so the next test runs on real time.
        platform::clock::useSystemTime();
    }

    // Runs the loop until the condition holds or the time is up.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        // Checks the condition before each message, and waits at most 100 ms for one, so the
        // deadline is seen even when the queue stays silent. Several tests call it with a
        // condition that never holds, only to pump for a fixed time.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            platform::Message message;
            if (!m_queue.get(message, std::chrono::milliseconds(100)))
                continue;
            // This message is answered here with a skip and kept from both handleSessionMessage
            // and the screen list.
            if (message.message == UM_SKIP_AFTER_REFILL) {
                m_pPhone->skip();
                continue;
            }
            // A rating's completion is the front end's to hand to the session, as a screen does.
            if (message.message == UM_FEEDBACK_DONE)
                m_pPhone->handleFeedback(static_cast<ResultCode>(message.wParam), message.lParam);
            // Anything the session handler does not claim is what a screen would get; it is kept
            // in arrival order.
            if (!handleSessionMessage(*m_pPhone, m_pPlayer.get(), message))
                m_screenMessages.push_back(message);
        }
        return true;
    }

    // The result code travels in wParam. Order is kept, so tests can compare whole sequences, such
    // as the reconnect waits {1, 2}.
    std::vector<ResultCode> screenCodes(std::uint32_t kind) const
    {
        std::vector<ResultCode> codes;
        for (const platform::Message& message : m_screenMessages) {
            if (message.message == kind)
                codes.push_back(static_cast<ResultCode>(message.wParam));
        }
        return codes;
    }

    // Posts the caller's fields (reply, code, delayMs or result) with the method and a count. The
    // tests read count as how many of the next matching requests take the fault: four malformed
    // replies leave the fifth playlist request to succeed.
    void fault(const std::string& method, const Json::Value& what, int count)
    {
        Json::Value body = what;
        body["method"] = method;
        body["count"] = count;
        adminPost("/admin/fault", body);
    }

    // Reads the queue under m_csQueue because the session changes it from its own side. For each
    // start it records the name (with "ad: " for ads), the serial, whether a banner was present,
    // and how many playlist requests had left so far.
    void followCurrentTrack() override
    {
        std::lock_guard lock(m_pPhone->m_csQueue);
        const VelmaraTrack* track = m_pPhone->currentTrack();
        // Buffering again in the middle of a track marks it started once more; count it once.
        if (!track || m_pPhone->m_iCurrentTrack == m_iLastStartedIndex)
            return;
        // Kept so that the same index, reported again while it buffers, is recorded only once.
        m_iLastStartedIndex = m_pPhone->m_iCurrentTrack;
        m_started.push_back(track->m_bIsAd ? "ad: " + track->songName : track->songName);
        m_startedSerials.push_back(track->m_uSerial);
        m_startedWithBanner.push_back(track->m_pBanner != nullptr);
        m_iPlaylistsWhenStarted.push_back(static_cast<int>(requestsFor("station.getPlaylist").size()));
    }
    // Each call counts as one track dropped from the queue; tests compare the total with 0 or 1.
    void clampToLastIndex(int) override { ++m_iRemovals; }

    std::unique_ptr<WMPPlayer> m_pPlayer;
    VelmaraStation* m_pStation = nullptr;
    std::vector<platform::Message> m_screenMessages;
    std::vector<std::string> m_started;
    std::vector<std::uint64_t> m_startedSerials;
    std::vector<bool> m_startedWithBanner;
    std::vector<int> m_iPlaylistsWhenStarted;
    int m_iRemovals = 0;
    // Starts at -1 so the first track, at index 0, is recorded.
    int m_iLastStartedIndex = -1;
};

TEST_F(Playback, AStationPlaysItsTracksInOrderAndFetchesMoreAtTheLastOne)
{
    // Play must actually start; everything below reads the recorded starts and the queue.
    ASSERT_TRUE(m_pPhone->playStation(m_pStation));
    ASSERT_TRUE(pumpUntil([&] { return m_started.size() >= 4; }));

    std::vector<std::string> queued;
    // The first four queued tracks must be the first four that started, in the same order.
    for (int i = 0; i < 4; ++i)
        queued.push_back(m_pPhone->trackAt(i)->songName);
    EXPECT_EQ(std::vector<std::string>(m_started.begin(), m_started.begin() + 4), queued);
    // One playlist while the first three play; the next is asked for as the last queued one starts.
    EXPECT_EQ(m_iPlaylistsWhenStarted[2], 1);
    // The second playlist request is awaited here rather than checked at once, since it may still
    // be on its way.
    ASSERT_TRUE(pumpUntil([&] { return requestsFor("station.getPlaylist").size() == 2; }));
    EXPECT_EQ(screenCodes(UM_TRACKS_DONE).front(), VELMARA_SUCCESS);
    EXPECT_EQ(m_iRemovals, 0);
}

// Two quick retries, then the session keeps the station and waits a growing pause before each further
// try, telling the front end how long; the first answer plays on and starts the pauses afresh.
TEST_F(Playback, NetworkFailuresAreRetriedThenWaitedOutAndTheStationResumes)
{
    // Trace with four faults: the first request and both quick retries fail. Then a wait reported
    // as 1 precedes the fourth request, which fails. A wait reported as 2 precedes the fifth,
    // which succeeds. Hence the codes {1, 2} and the count of 5 at the first start.
    Json::Value malformed;
    malformed["reply"] = "malformed";
    fault("station.getPlaylist", malformed, 4);
    ASSERT_TRUE(m_pPhone->playStation(m_pStation));
    ASSERT_TRUE(pumpUntil([&] { return !m_started.empty(); }));
    EXPECT_EQ(screenCodes(UM_TRACKS_DONE), std::vector<ResultCode>{VELMARA_SUCCESS});
    EXPECT_EQ(screenCodes(UM_RECONNECT_WAIT), (std::vector<ResultCode>{1, 2}));
    EXPECT_EQ(m_iPlaylistsWhenStarted.front(), 5);
    EXPECT_FALSE(m_pPhone->isReconnecting());
    // The retry counter goes back to zero once an answer plays, so a later outage starts its
    // pauses afresh.
    EXPECT_EQ(m_pPhone->m_iNetworkRetries, 0);
}

// A refusal by the service is no outage: the screen hears of it at once.
TEST_F(Playback, ARefusedPlaylistIsNoOutage)
{
    // A service error code, unlike a malformed reply, goes straight to the screen with no
    // reconnect wait.
    Json::Value refused;
    refused["code"] = ERROR_MAINTENANCE_MODE;
    fault("station.getPlaylist", refused, 1);
    ASSERT_TRUE(m_pPhone->playStation(m_pStation));
    ASSERT_TRUE(pumpUntil([&] { return !screenCodes(UM_TRACKS_DONE).empty(); }));
    EXPECT_EQ(screenCodes(UM_TRACKS_DONE), std::vector<ResultCode>{ERROR_MAINTENANCE_MODE});
    EXPECT_TRUE(screenCodes(UM_RECONNECT_WAIT).empty());
    EXPECT_FALSE(m_pPhone->isReconnecting());
}

TEST_F(Playback, AnEmptyPlaylistIsRetriedLikeANetworkFailure)
{
    // Two empty replies take the first request and the first quick retry. The third request brings
    // tracks, so the first start sees 3 playlist requests.
    Json::Value empty;
    empty["reply"] = "empty-playlist";
    fault("station.getPlaylist", empty, 2);
    ASSERT_TRUE(m_pPhone->playStation(m_pStation));
    ASSERT_TRUE(pumpUntil([&] { return !m_started.empty(); }));
    EXPECT_EQ(screenCodes(UM_TRACKS_DONE), std::vector<ResultCode>{VELMARA_SUCCESS});
    EXPECT_EQ(m_iPlaylistsWhenStarted.front(), 3);
}

TEST_F(Playback, AnExpiredTokenSignsInAgainAtMostTwice)
{
    // Every token is expired, so the first playlist request is refused. One sign-in round
    // (partner, then user) lets play begin.
    adminPost("/admin/expire-tokens", Json::Value(Json::objectValue));
    ASSERT_TRUE(m_pPhone->playStation(m_pStation));
    ASSERT_TRUE(pumpUntil([&] { return !m_started.empty(); }));
    EXPECT_EQ(requestsFor("auth.partnerLogin").size(), 1u);
    EXPECT_EQ(requestsFor("auth.userLogin").size(), 1u);
    EXPECT_FALSE(m_pPhone->m_bReauthenticating);
    EXPECT_TRUE(screenCodes(UM_PARTNER_LOGIN_DONE).empty());

    // Refused three times in a row: two rounds of signing in again, then the screen hears of it.
    m_pPhone->setPlayer(nullptr);
    m_pPlayer->stop();
    m_pPlayer->close();
    ASSERT_TRUE(waitForWorkerThreads(std::chrono::seconds(30)));
    // A one-second pump clears out messages left over from the first phase before they are
    // discarded.
    pumpUntil([] { return false; }, std::chrono::seconds(1));
    m_screenMessages.clear();
    resetRequests();
    Json::Value expired;
    expired["code"] = ERROR_INVALID_AUTH_TOKEN;
    // Three refusals: request, sign in again, request, sign in again, request. The third refusal
    // reaches the screen, so both login methods are counted twice.
    fault("station.getPlaylist", expired, 3);
    m_pPhone->startGetTracks();
    ASSERT_TRUE(pumpUntil([&] { return !screenCodes(UM_TRACKS_DONE).empty(); }));
    EXPECT_EQ(screenCodes(UM_TRACKS_DONE), std::vector<ResultCode>{ERROR_INVALID_AUTH_TOKEN});
    EXPECT_EQ(requestsFor("auth.partnerLogin").size(), 2u);
    EXPECT_EQ(requestsFor("auth.userLogin").size(), 2u);
}

TEST_F(Playback, ATrackWhoseAudioFailsIsDroppedOnceAndPlayMovesOn)
{
    Json::Value missing;
    missing["code"] = 404;
    // Only the first audio request gets a 404. That track is dropped, as one removal, and the next
    // track takes its place.
    fault("audio", missing, 1);
    ASSERT_TRUE(m_pPhone->playStation(m_pStation));
    ASSERT_TRUE(pumpUntil([&] { return m_started.size() >= 2; }));
    EXPECT_EQ(m_iRemovals, 1);
    // Index 0 now holds the first track that actually started, so the failed track left the queue
    // instead of sitting in front of it.
    EXPECT_EQ(m_pPhone->trackAt(0)->songName, m_started[0]);
}

TEST_F(Playback, SkipsAreLimitedToSixAnHourPerStation)
{
    // A fixed clock makes the hour exactly measurable: advance moves it by file-time units.
    platform::clock::setFixedTime(localFileTime());
    recordInteraction();
    ASSERT_TRUE(m_pPhone->playStation(m_pStation));
    int skipped = 0;
    // Seven attempts, each made once skipping is possible; only six may succeed.
    for (int attempt = 0; attempt < 7; ++attempt) {
        ASSERT_TRUE(pumpUntil([&] { return m_pPhone->canSkipNow(); }));
        if (m_pPhone->skip())
            ++skipped;
    }
    EXPECT_EQ(skipped, 6);
    EXPECT_FALSE(m_pStation->canSkip());

    // Exactly one hour after the skips, the station still refuses one; a single further unit frees
    // it.
    platform::clock::advance(3600ULL * kFileTimeUnitsPerSecond);
    EXPECT_FALSE(m_pStation->canSkip());
    platform::clock::advance(1);
    // Marks the listener active again after the hour's jump, as the idle test shows a long gap
    // without it stops play.
    recordInteraction();
    ASSERT_TRUE(pumpUntil([&] { return m_pPhone->canSkipNow(); }));
    EXPECT_TRUE(m_pPhone->skip());
}

TEST_F(Playback, AnIdleListenerStopsTheAdvance)
{
    platform::clock::setFixedTime(localFileTime());
    recordInteraction();
    ASSERT_TRUE(m_pPhone->playStation(m_pStation));
    ASSERT_TRUE(pumpUntil([&] { return !m_started.empty(); }));
    // One second past half an hour without interaction: the session must pause the advance on its
    // own.
    platform::clock::advance(1801ULL * kFileTimeUnitsPerSecond);
    ASSERT_TRUE(pumpUntil([&] { return m_pPhone->m_bIdlePaused; }));
    const std::size_t startedWhileIdle = m_started.size();
    // For four seconds no further track may start; pumpUntil returning false is the pass.
    EXPECT_FALSE(pumpUntil([&] { return m_started.size() > startedWhileIdle; }, std::chrono::seconds(4)));

    // Interaction alone is not enough here: nextTrack resumes the advance, and m_bIdlePaused is
    // cleared.
    recordInteraction();
    m_pPhone->nextTrack();
    ASSERT_TRUE(pumpUntil([&] { return m_started.size() > startedWhileIdle; }));
    EXPECT_FALSE(m_pPhone->m_bIdlePaused);
}

TEST_F(Playback, AlbumArtIsDecodedAtTheScreensSize)
{
    // Each row pairs a screen size with the edge, in pixels, of the square art decoded for it:
    // 240x320 gives 93, 480x640 gives 167.
    for (const auto& [width, height, size] : {std::tuple{240, 320, 93}, std::tuple{480, 640, 167}}) {
        m_pPhone->setScreenSize(width, height);
        // Cleared so that front() reads this round's art result, not the last round's.
        m_screenMessages.clear();
        ASSERT_TRUE(m_pPhone->playStation(m_pStation));
        ASSERT_TRUE(pumpUntil([&] { return !screenCodes(UM_ALBUM_ART_DONE).empty(); }));
        EXPECT_EQ(screenCodes(UM_ALBUM_ART_DONE).front(), VELMARA_SUCCESS);
        // Scoped to the loop body, so the lock is released before the next round calls playStation
        // and pumps.
        std::lock_guard lock(m_pPhone->m_csQueue);
        const VelmaraTrack* track = m_pPhone->trackAt(0);
        ASSERT_TRUE(track && track->m_pAlbumArt);
        EXPECT_EQ(track->m_pAlbumArt->width(), size);
        EXPECT_EQ(track->m_pAlbumArt->height(), size);
    }
}

TEST_F(Playback, ASwitchWhileTheOldPlaylistIsOnItsWayPlaysOnlyTheNewStation)
{
    VelmaraStation* first = m_pStation;
    VelmaraStation* second = nullptr;
    ASSERT_GE(m_pPhone->countArtists(), 2);
    // Makes a second station from the second artist result; m_pLastMatchedStation then points at
    // it.
    ASSERT_EQ(m_pPhone->createStation("", m_pPhone->m_artistResults[1]["musicToken"].asString(), false),
              VELMARA_SUCCESS);
    second = m_pPhone->m_pLastMatchedStation;
    ASSERT_NE(second, first);

    Json::Value slow;
    slow["delayMs"] = 1500;
    // Only the first playlist request is held for 1.5 s. The three-second pump below outlasts it,
    // so the late reply does arrive and must be refused.
    fault("station.getPlaylist", slow, 1);
    ASSERT_TRUE(m_pPhone->playStation(first));
    ASSERT_TRUE(m_pPhone->playStation(second));
    ASSERT_TRUE(pumpUntil([&] { return !m_started.empty(); }));
    const int queued = m_pPhone->trackCount();
    // Long enough for the first station's playlist to arrive and be turned away.
    pumpUntil([] { return false; }, std::chrono::seconds(3));

    const auto playlists = requestsFor("station.getPlaylist");
    ASSERT_GE(playlists.size(), 2u);
    // The two requests leave on threads of their own, so a busy machine may deliver them either way.
    const auto asked = [&](const VelmaraStation* station) {
        return playlists[0].find(station->stationToken) != std::string::npos ||
               playlists[1].find(station->stationToken) != std::string::npos;
    };
    EXPECT_TRUE(asked(first));
    EXPECT_TRUE(asked(second));
    // The queue must not grow after the pump: growth would mean the first station's late tracks
    // were added.
    EXPECT_EQ(m_pPhone->trackCount(), queued) << "the first station's tracks joined the queue";
    EXPECT_EQ(screenCodes(UM_TRACKS_DONE), std::vector<ResultCode>{VELMARA_SUCCESS});
    // One success on screen and the second station current: the late reply changed neither.
    EXPECT_EQ(m_pPhone->m_pCurrentStation, second);
}

// What the session asks of the player is recorded on its way to the real one, so that a track that
// followed the one before it without a gap tells itself apart from one handed over after an end.
class GaplessPlayback : public Playback
{
protected:
    void SetUp() override
    {
        Playback::SetUp();
        // The recorder forwards to the real player and logs each call as text such as "play
        // <url>", "prepare <url>", "stop" or "drop prepared".
        m_pRecording = std::make_unique<RecordingPlayer>(*m_pPlayer);
        m_pPhone->setPlayer(m_pRecording.get());
    }

    // The base view is not asked; this fixture's flag decides, and the banner test sets it.
    bool isPlayerScreenVisible() const override { return m_bScreenVisible; }

    std::vector<std::string> callsStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& call : m_pRecording->calls()) {
            if (call.starts_with(prefix))
                found.push_back(call);
        }
        return found;
    }

    static int impressionsSoFar()
    {
        const Json::Value reply = adminGet("/admin/impressions");
        // The total is read under "result" when the reply wraps it, and at the top level
        // otherwise.
        return (reply.isMember("result") ? reply["result"] : reply)["total"].asInt();
    }

    std::unique_ptr<RecordingPlayer> m_pRecording;
    bool m_bScreenVisible = false;
};

// The start's playlist asked for before its station plays: the station takes it and the track the
// player readied from it, with no second request and nothing stopped in between.
TEST_F(GaplessPlayback, AnEarlyPlaylistAndItsReadiedTrackAreTakenByItsStation)
{
    // Asks for the playlist before any station plays; a "cue " call shows the player readied its
    // first track.
    m_pPhone->startEarlyPlaylist(m_pStation);
    ASSERT_TRUE(pumpUntil([&] { return !callsStartingWith("cue ").empty(); }));
    EXPECT_TRUE(m_started.empty()) << "nothing plays before the station does";
    EXPECT_EQ(m_pPhone->m_pCurrentStation, nullptr);
    EXPECT_EQ(m_pPhone->trackCount(), 0);
    // Cleared so the calls checked below are only those made once the station plays.
    m_pRecording->clear();

    ASSERT_TRUE(m_pPhone->playStation(m_pStation));
    ASSERT_TRUE(pumpUntil([&] { return !m_started.empty(); }));
    // One request in all: the station took the early playlist instead of asking again.
    EXPECT_EQ(requestsFor("station.getPlaylist").size(), 1u);
    const std::vector<std::string> calls = m_pRecording->calls();
    ASSERT_FALSE(calls.empty());
    std::string firstUrl;
    {
        std::lock_guard lock(m_pPhone->m_csQueue);
        firstUrl = m_pPhone->chooseAudioUrl(*m_pPhone->trackAt(0));
    }
    const auto play = std::ranges::find(calls, "play " + firstUrl);
    ASSERT_NE(play, calls.end());
    // Both checks look only at calls before the play of the first track's URL.
    EXPECT_EQ(std::find(calls.begin(), play, "stop"), play) << "the readied track was stopped first";
    EXPECT_EQ(std::find(calls.begin(), play, "close"), play) << "the readied track was let go first";
    EXPECT_FALSE(m_pPhone->hasEarlyPlaylist());
}

// Playing another station while the early playlist is on its way drops it: its late reply readies
// nothing and adds nothing to the queue, and the station played gets its own playlist.
TEST_F(GaplessPlayback, AnEarlyPlaylistThatArrivesAfterAnotherStationPlaysIsDropped)
{
    ASSERT_GE(m_pPhone->countArtists(), 2);
    ASSERT_EQ(m_pPhone->createStation("", m_pPhone->m_artistResults[1]["musicToken"].asString(), false),
              VELMARA_SUCCESS);
    VelmaraStation* other = m_pPhone->m_pLastMatchedStation;
    ASSERT_NE(other, m_pStation);
    Json::Value slow;
    slow["delayMs"] = 1500;
    // The delay hits the first playlist request, which is the early one, as it leaves before
    // playStation's.
    fault("station.getPlaylist", slow, 1);

    m_pPhone->startEarlyPlaylist(m_pStation);
    ASSERT_TRUE(m_pPhone->playStation(other));
    ASSERT_TRUE(pumpUntil([&] { return !m_started.empty(); }));
    // Until the early request has been answered, and then until its completion has been handled.
    ASSERT_TRUE(pumpUntil([&] { return requestsFor("station.getPlaylist").size() >= 2; }));
    const int queued = m_pPhone->trackCount();
    pumpUntil([] { return false; }, std::chrono::seconds(3));

    // The recording was never cleared here, so any "cue " at all would have come from the dropped
    // playlist.
    EXPECT_TRUE(callsStartingWith("cue ").empty()) << "the dropped playlist readied a track";
    EXPECT_EQ(m_pPhone->trackCount(), queued);
    EXPECT_EQ(screenCodes(UM_TRACKS_DONE), std::vector<ResultCode>{VELMARA_SUCCESS});
    EXPECT_EQ(m_pPhone->m_pCurrentStation, other);
    EXPECT_FALSE(m_pPhone->hasEarlyPlaylist());
}

TEST_F(GaplessPlayback, EachTrackIsHandedToThePlayerWhileTheOneBeforeItPlays)
{
    ASSERT_TRUE(m_pPhone->playStation(m_pStation));
    ASSERT_TRUE(pumpUntil([&] { return m_started.size() >= 3; }));

    std::vector<std::uint64_t> queued;
    std::vector<std::string> preparedUrls;
    {
        std::lock_guard lock(m_pPhone->m_csQueue);
        for (int i = 0; i < 3; ++i) {
            queued.push_back(m_pPhone->trackAt(i)->m_uSerial);
            if (i > 0)
                preparedUrls.push_back("prepare " + m_pPhone->chooseAudioUrl(*m_pPhone->trackAt(i)));
        }
    }
    EXPECT_EQ(std::vector<std::uint64_t>(m_startedSerials.begin(), m_startedSerials.begin() + 3), queued);
    // A single play call means only the first track was handed over after a stop; all later ones
    // followed without a gap.
    EXPECT_EQ(callsStartingWith("play ").size(), 1u)
        << "a track was handed over only after the last one ended";
    const std::vector<std::string> prepared = callsStartingWith("prepare ");
    ASSERT_GE(prepared.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(prepared.begin(), prepared.begin() + 2), preparedUrls);
    EXPECT_TRUE(callsStartingWith("drop prepared").empty());
    EXPECT_EQ(m_iRemovals, 0);
}

TEST_F(GaplessPlayback, TheNextBannerArrivesDuringTheTrackBeforeItAndCountsWhenItShows)
{
    // Banners count only when the player screen is shown; the view reports it as visible from here
    // on.
    m_bScreenVisible = true;
    const int impressionsBefore = impressionsSoFar();
    ASSERT_TRUE(m_pPhone->playStation(m_pStation));
    ASSERT_TRUE(pumpUntil([&] { return m_started.size() >= 3; }));
    // Nothing changes track from here on.
    m_pRecording->stop();
    // Stopping the recorder ends play, so no further track, and no further banner, can start.
    m_pRecording->close();

    EXPECT_EQ(callsStartingWith("play ").size(), 1u) << "a banner held a track change up";
    const auto shown = static_cast<int>(std::ranges::count(m_startedWithBanner, true));
    // Only the second and third starts are checked for a banner; the first may start without one.
    EXPECT_TRUE(m_startedWithBanner[1]) << "the second track started without its banner";
    EXPECT_TRUE(m_startedWithBanner[2]) << "the third track started without its banner";
    // Each banner counts once, when its track plays; none counts for a track that has not started.
    pumpUntil([&] { return impressionsSoFar() - impressionsBefore >= shown; }, std::chrono::seconds(20));
    pumpUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(impressionsSoFar() - impressionsBefore, shown);
}

// The gain our service adds to an item reaches the player with the track, also when the track is
// prepared ahead; an item without it, or with one that is not a number, plays as it is.
TEST_F(GaplessPlayback, EachItemsTrackGainReachesThePlayerWithItsTrack)
{
    // Builds playlist items whose audio URLs point at the test service; an item gets trackGain
    // only when a gain is given.
    const auto item = [](int song, const Json::Value& gain) {
        const std::string url = "http://127.0.0.1:" + std::to_string(service().httpPort()) + "/media/audio/" +
                                std::to_string(song);
        Json::Value entry(Json::objectValue);
        entry["trackToken"] = "gain-test-" + std::to_string(song);
        entry["songName"] = "Song " + std::to_string(song);
        entry["artistName"] = "Gain Test";
        entry["allowFeedback"] = true;
        entry["audioUrlMap"]["highQuality"]["audioUrl"] = url + "-hq.ogg";
        entry["audioUrlMap"]["lowQuality"]["audioUrl"] = url + "-lq.ogg";
        if (!gain.isNull())
            entry["trackGain"] = gain;
        return entry;
    };
    Json::Value playlist(Json::objectValue);
    // Gains of -7.5, none, the string "loud" and 3 are expected to reach the player as -7.5, 0, 0
    // and 3.
    playlist["items"].append(item(1, -7.5));
    playlist["items"].append(item(2, Json::Value()));
    playlist["items"].append(item(3, "loud"));
    playlist["items"].append(item(4, 3));
    Json::Value replacement(Json::objectValue);
    replacement["result"] = playlist;
    // A fault carrying "result" replaces the reply to the first playlist request with this
    // playlist.
    fault("station.getPlaylist", replacement, 1);

    ASSERT_TRUE(m_pPhone->playStation(m_pStation));
    // The session may pick either quality, so both URLs are looked up in what the recorder saw.
    const auto gainOf = [&](int song) -> std::optional<double> {
        const std::map<std::string, double> gains = m_pRecording->gains();
        for (const char* quality : {"-hq.ogg", "-lq.ogg"}) {
            const auto found = gains.find("http://127.0.0.1:" + std::to_string(service().httpPort()) +
                                          "/media/audio/" + std::to_string(song) + quality);
            if (found != gains.end())
                return found->second;
        }
        return std::nullopt;
    };
    // Song 4 is last in the playlist, so once it has a gain the earlier songs have been handed
    // over or prepared too.
    ASSERT_TRUE(pumpUntil([&] { return gainOf(4).has_value(); }))
        << "calls: " << m_pRecording->calls().size();
    EXPECT_EQ(gainOf(1), -7.5) << "handed over";
    EXPECT_EQ(gainOf(2), 0.0) << "no gain: unity";
    EXPECT_EQ(gainOf(3), 0.0) << "not a number: unity";
    EXPECT_EQ(gainOf(4), 3.0) << "prepared ahead";
    EXPECT_FALSE(callsStartingWith("prepare ").empty());
}

class PlaybackWithAds : public Playback
{
protected:
    // Restarts the service for this suite so that an audio ad is placed after every song.
    static void SetUpTestSuite() { startService({"--ad-every", "1"}); }
};

TEST_F(PlaybackWithAds, AnAudioAdIsResolvedAndPlayedLikeATrack)
{
    ASSERT_TRUE(m_pPhone->playStation(m_pStation));
    ASSERT_TRUE(pumpUntil([&] { return m_started.size() >= 2; }));
    // The first start is an ad, and its name must be more than the "ad: " prefix.
    ASSERT_EQ(m_started[0].rfind("ad: ", 0), 0u) << m_started[0];
    EXPECT_GT(m_started[0].size(), 4u);
    // Held to the end of the test while the queued ad is read.
    std::lock_guard lock(m_pPhone->m_csQueue);
    EXPECT_TRUE(m_pPhone->trackAt(0)->m_bIsAd);
    EXPECT_FALSE(m_pPhone->trackAt(0)->allowFeedback);
}

TEST_F(PlaybackWithAds, AnAdWhoseMetadataFailsIsDropped)
{
    Json::Value refused;
    refused["code"] = ERROR_MAINTENANCE_MODE;
    // One refused metadata request: that ad is dropped, so the first start is a song.
    fault("ad.getAdMetadata", refused, 1);
    ASSERT_TRUE(m_pPhone->playStation(m_pStation));
    ASSERT_TRUE(pumpUntil([&] { return !m_started.empty(); }));
    EXPECT_EQ(m_started[0].rfind("ad: ", 0), std::string::npos) << m_started[0];
    std::lock_guard lock(m_pPhone->m_csQueue);
    EXPECT_FALSE(m_pPhone->trackAt(0)->m_bIsAd);
}

TEST_F(PlaybackWithAds, AThumbsDownWhileAnAdsMetadataIsPendingRemovesNoSong)
{
    ASSERT_TRUE(m_pPhone->playStation(m_pStation));
    // Past the first ad: the next one's metadata is slow, and the listener dislikes the song before it.
    ASSERT_TRUE(pumpUntil([&] { return m_started.size() >= 2; }));
    Json::Value slow;
    slow["delayMs"] = 1500;
    // Slows the next ad's metadata; the pump below waits until the session is waiting on it.
    fault("ad.getAdMetadata", slow, 1);
    ASSERT_TRUE(pumpUntil([&] { return m_pPhone->m_bAdMetadataPending; }));
    const VelmaraTrack* disliked = m_pPhone->currentTrack();
    ASSERT_NE(disliked, nullptr);
    ASSERT_FALSE(disliked->m_bIsAd);
    const std::uint64_t dislikedSerial = disliked->m_uSerial;
    // The thumbs down goes in while the ad's metadata is still pending.
    ASSERT_TRUE(m_pPhone->rateCurrentTrack(false));

    // Feedback, refill and the late ad reply all come back; play moves on to the refill.
    const std::size_t startedBefore = m_started.size();
    ASSERT_TRUE(pumpUntil([&] {
        return m_pPhone->feedbackInFlight() == 0 && !m_pPhone->m_bAdMetadataPending &&
               m_started.size() > startedBefore;
    }));
    // The rated song stays queued with rating -1, and nothing was removed in place of the late ad.
    EXPECT_EQ(m_iRemovals, 0) << "a song left the queue in the ad's place";
    std::lock_guard lock(m_pPhone->m_csQueue);
    const VelmaraTrack* still = m_pPhone->findTrackBySerial(dislikedSerial);
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->songRating, -1);
}

// Tracks long enough that a rating is answered well before the playing one ends.
class GaplessPlaybackOfLongTracks : public GaplessPlayback
{
protected:
    // Twelve-second tracks and no ads leave room for a rating to be answered while the same track
    // plays.
    static void SetUpTestSuite() { startService({"--ad-every", "0", "--track-seconds", "12"}); }
};

TEST_F(GaplessPlaybackOfLongTracks, AThumbsDownOnThePlayingTrackDropsTheTrackPreparedAfterIt)
{
    ASSERT_TRUE(m_pPhone->playStation(m_pStation));
    // Waits until the next track has been prepared, so that the rating has something prepared to
    // drop.
    ASSERT_TRUE(pumpUntil([&] { return !m_started.empty() && !callsStartingWith("prepare ").empty(); }));
    std::uint64_t droppedSerial = 0;
    {
        std::lock_guard lock(m_pPhone->m_csQueue);
        // The track after the current one is the prepared one; its serial identifies it after the
        // queue changes.
        droppedSerial = m_pPhone->trackAt(m_pPhone->m_iCurrentTrack + 1)->m_uSerial;
    }
    ASSERT_TRUE(m_pPhone->rateCurrentTrack(false));

    const std::size_t startedBefore = m_started.size();
    ASSERT_TRUE(
        pumpUntil([&] { return m_pPhone->feedbackInFlight() == 0 && m_started.size() > startedBefore; }));
    EXPECT_EQ(callsStartingWith("drop prepared").size(), 1u);
    // The first start after the rating must not be the dropped track, and that track must be gone
    // from the queue.
    EXPECT_NE(m_startedSerials[startedBefore], droppedSerial) << "the dropped track played";
    std::lock_guard lock(m_pPhone->m_csQueue);
    EXPECT_EQ(m_pPhone->findTrackBySerial(droppedSerial), nullptr);
}

} // namespace
