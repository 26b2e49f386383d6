/*
 * Exercises a signed-in listener's features against the running service: explanations of why a
 * track plays, song and artist bookmarks, thumbs up and down, and the explicit-content filter with
 * its PIN. Each test starts with a new account, an artist station and a fetched queue of at least
 * two tracks, with the first track current. Tests inject replies, delays, drops and error codes
 * through the admin fault endpoint and read the request bodies the service recorded. They either
 * use run() to start an operation and wait for its done message, or wait for the message
 * themselves and pass it to the matching handler.
 */
#include "base/Messages.h"
#include "tests/integration/ServiceSession.h"
#include "tests/support/RecordingPlayer.h"

#include <httplib.h>
#include <json/reader.h>

#include <chrono>
#include <thread>

namespace {

// A signed-in listener with a station of their own and a queue of its tracks.
class ListenerFeatures : public ServiceSession
{
protected:
    void SetUp() override
    {
        ServiceSession::SetUp();
        signInNewAccount(uniqueEmail("listener"));
        m_pPhone->m_pCurrentStation = createArtistStation();
        ASSERT_NE(m_pPhone->m_pCurrentStation, nullptr);
        ASSERT_EQ(m_pPhone->getTracks(), VELMARA_SUCCESS);
        ASSERT_GE(m_pPhone->trackCount(), 2);
        // Makes the first track current, which the thumbs-down tests rely on.
        m_pPhone->m_iCurrentTrack = 0;
    }

    // Rates the track and handles the completion as the main window does; the code it answered.
    ResultCode feedback(const VelmaraTrack* track, bool positive)
    {
        // rateTrack returns false when it sends nothing, for example when the same rating is still
        // on its way; this helper reports that as missing data.
        if (!m_pPhone->rateTrack(track, positive))
            return VELMARA_ERROR_MISSING_DATA;
        platform::Message message;
        if (!waitFor(UM_FEEDBACK_DONE, message))
            return VELMARA_ERROR_NETWORK;
        // wParam carries the result code, and lParam is passed on with it so the handler can match
        // the reply.
        const auto reply = m_pPhone->handleFeedback(static_cast<ResultCode>(message.wParam), message.lParam);
        EXPECT_TRUE(reply.has_value());
        return reply ? reply->code : VELMARA_ERROR_MISSING_DATA;
    }

    // The service's admin view of this account, used to read the counts that the calls changed.
    Json::Value account() { return adminGet("/admin/account?username=" + m_pPhone->m_pUser->username); }

    // Asks the service to answer the method with this error code.
    void failNext(const std::string& method, ResultCode code)
    {
        Json::Value fault;
        fault["method"] = method;
        fault["code"] = code;
        adminPost("/admin/fault", fault);
    }
};

TEST_F(ListenerFeatures, ExplanationNamesTheTraits)
{
    ASSERT_EQ(run([&] { m_pPhone->startGetExplanation(m_pPhone->currentTrack()); }, UM_EXPLANATION_DONE),
              VELMARA_SUCCESS);
    const std::string opening =
        "Based on what you've told us so far, we're playing this song because it features ";
    // rfind with position 0 can only match at the start, so this checks that the explanation
    // begins with the opening.
    EXPECT_EQ(m_pPhone->m_strExplanation.rfind(opening, 0), 0u);
    EXPECT_GT(m_pPhone->m_strExplanation.size(), opening.size());
}

// The first track's reply is held back so that it comes after the second's: the answer kept is still
// the one for the track asked about last, and only that request's completion says it is the answer.
TEST_F(ListenerFeatures, ALateExplanationOfAnEarlierTrackIsNotTheAnswer)
{
    // The first fault holds an explainTrack request for 3 seconds, and the second gives the next
    // one a reply naming a single trait.
    Json::Value held;
    held["method"] = "track.explainTrack";
    held["delayMs"] = 3000;
    adminPost("/admin/fault", held);
    Json::Value trait;
    trait["focusTraitName"] = "the second track's trait";
    Json::Value answered;
    answered["method"] = "track.explainTrack";
    answered["result"]["explanations"].append(trait);
    adminPost("/admin/fault", answered);

    resetRequests();
    m_pPhone->startGetExplanation(m_pPhone->trackAt(0));
    // The second request leaves only once the service holds the first, so the faults meet them in order.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls the recorded requests every 10 ms, for up to 60 seconds, until the first request has
    // reached the service.
    while (requestsFor("track.explainTrack").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(requestsFor("track.explainTrack").size(), 1u);
    m_pPhone->startGetExplanation(m_pPhone->trackAt(1));

    std::vector<std::intptr_t> completions;
    for (int i = 0; i < 2; ++i) {
        platform::Message message;
        ASSERT_TRUE(waitFor(UM_EXPLANATION_DONE, message));
        EXPECT_EQ(message.wParam, static_cast<std::uintptr_t>(VELMARA_SUCCESS));
        // Applies each result as it arrives, so the answer kept can be checked once both have
        // landed.
        m_pPhone->applyPendingResults();
        completions.push_back(message.lParam);
    }
    ASSERT_EQ(completions.size(), 2u);
    // Exactly one of the two completions is the latest, whichever order they arrived in.
    EXPECT_NE(m_pPhone->isLatestExplanation(completions[0]), m_pPhone->isLatestExplanation(completions[1]));
    // The kept explanation is built from the single trait the second request received.
    EXPECT_EQ(m_pPhone->m_strExplanation, VelmaraPhone::explanationSentence({"the second track's trait"}));
}

TEST(ExplanationSentence, JoinsTraitsAsASentence)
{
    const std::string opening =
        "Based on what you've told us so far, we're playing this song because it features ";
    struct Case
    {
        std::vector<std::string> traits;
        std::string ending;
    };
    // No traits leaves only the opening; one trait has no full stop; two traits are joined by and;
    // three or more use commas before the final and; both of the last two end with a full stop.
    const Case cases[] = {
        {{}, ""},
        {{"brisk tempos"}, "brisk tempos"},
        {{"brisk tempos", "warm vocals"}, "brisk tempos and warm vocals."},
        {{"brisk tempos", "warm vocals", "a bright horn section"},
         "brisk tempos, warm vocals and a bright horn section."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VelmaraPhone::explanationSentence(c.traits), opening + c.ending);
}

TEST_F(ListenerFeatures, SongAndArtistBookmarksDifferOnlyInTheMethod)
{
    resetRequests();
    VelmaraTrack* track = m_pPhone->currentTrack();
    // false asks for a song bookmark and true for an artist bookmark, as the method counts below
    // confirm.
    EXPECT_EQ(run([&] { m_pPhone->startCreateBookmark(track, false); }, UM_BOOKMARK_DONE), VELMARA_SUCCESS);
    EXPECT_EQ(run([&] { m_pPhone->startCreateBookmark(track, true); }, UM_BOOKMARK_DONE), VELMARA_SUCCESS);
    const auto songs = requestsFor("bookmark.addSongBookmark");
    const auto artists = requestsFor("bookmark.addArtistBookmark");
    ASSERT_EQ(songs.size(), 1u);
    ASSERT_EQ(artists.size(), 1u);
    // The two requests may straddle a second, so their sync times may differ by one.
    const auto withoutSyncTime = [](const std::string& body) {
        Json::Value request;
        EXPECT_TRUE(Json::Reader().parse(body, request)) << body;
        EXPECT_TRUE(request.isMember("syncTime")) << body;
        request.removeMember("syncTime");
        return request;
    };
    // Apart from syncTime, the two request bodies must be identical.
    EXPECT_EQ(withoutSyncTime(songs[0]), withoutSyncTime(artists[0]));
    EXPECT_EQ(account()["songBookmarks"].asInt(), 1);
    EXPECT_EQ(account()["artistBookmarks"].asInt(), 1);

    // An injected maintenance error reaches the done message as its code.
    failNext("bookmark.addSongBookmark", ERROR_MAINTENANCE_MODE);
    EXPECT_EQ(run([&] { m_pPhone->startCreateBookmark(track, false); }, UM_BOOKMARK_DONE),
              ERROR_MAINTENANCE_MODE);
}

TEST_F(ListenerFeatures, ThumbsDownOnAnotherTrackLeavesTheQueueAlone)
{
    // Rating a track other than the current one leaves the queue length unchanged, whether the
    // rating is down or up.
    const int queued = m_pPhone->trackCount();
    EXPECT_EQ(feedback(m_pPhone->trackAt(1), false), VELMARA_SUCCESS);
    EXPECT_EQ(m_pPhone->trackCount(), queued);
    EXPECT_EQ(feedback(m_pPhone->trackAt(1), true), VELMARA_SUCCESS);
    const auto sent = requestsFor("station.addFeedback");
    ASSERT_GE(sent.size(), 2u);
    // The last two addFeedback bodies are this test's ratings, down and then up.
    EXPECT_NE(sent[sent.size() - 2].find("\"isPositive\":false"), std::string::npos);
    EXPECT_NE(sent.back().find("\"isPositive\":true"), std::string::npos);
}

TEST_F(ListenerFeatures, ThumbsDownOnThePlayingTrackReplacesWhatFollows)
{
    RecordingPlayer player;
    // The player is marked active so that the rating applies to a track that is playing.
    player.active = true;
    m_pPhone->setPlayer(&player);
    VelmaraTrack* playing = m_pPhone->currentTrack();
    const std::string followingToken = m_pPhone->trackAt(1)->trackToken;
    EXPECT_EQ(feedback(playing, false), VELMARA_SUCCESS);
    // The rating is recorded as -1 and the tracks after it are dropped at once, leaving only the
    // playing one.
    EXPECT_EQ(playing->songRating, -1);
    EXPECT_EQ(m_pPhone->trackCount(), 1);
    // The fetch it started refills the queue and then asks for the skip.
    platform::Message message;
    ASSERT_TRUE(waitFor(UM_TRACKS_DONE, message));
    EXPECT_EQ(m_pPhone->handleTracks(static_cast<ResultCode>(message.wParam), message.lParam),
              VELMARA_SUCCESS);
    // The skip is requested after the refill, and the skip flag has already been cleared by then.
    ASSERT_TRUE(waitFor(UM_SKIP_AFTER_REFILL, message));
    EXPECT_FALSE(m_pPhone->m_bSkipAfterFeedback);
    EXPECT_EQ(m_pPhone->currentTrack(), playing);
    ASSERT_GE(m_pPhone->trackCount(), 2);
    // The track now following the playing one has a different token from the one that was dropped.
    EXPECT_NE(m_pPhone->trackAt(1)->trackToken, followingToken);
    // Detaches the player before it goes out of scope.
    m_pPhone->setPlayer(nullptr);
}

TEST_F(ListenerFeatures, RatingsInQuickSuccessionReachTheServiceOnceEachInOrder)
{
    resetRequests();
    // Slow answers keep every rating waiting behind the one before it.
    Json::Value slow;
    // Delays the next three addFeedback answers by 300 ms each.
    slow["method"] = "station.addFeedback";
    slow["delayMs"] = 300;
    slow["count"] = 3;
    adminPost("/admin/fault", slow);
    const VelmaraTrack* track = m_pPhone->trackAt(1);
    EXPECT_TRUE(m_pPhone->rateTrack(track, true));
    EXPECT_FALSE(m_pPhone->rateTrack(track, true)) << "a rating on its way counts as given";
    EXPECT_TRUE(m_pPhone->rateTrack(track, false));
    EXPECT_TRUE(m_pPhone->rateTrack(track, true));
    // The repeated rating is not counted, so three ratings are outstanding.
    EXPECT_EQ(m_pPhone->feedbackInFlight(), 3);
    std::vector<bool> answered;
    // Handles completions until none are left; each reply reports which direction it rated.
    while (m_pPhone->feedbackInFlight() > 0) {
        platform::Message message;
        ASSERT_TRUE(waitFor(UM_FEEDBACK_DONE, message));
        const auto reply = m_pPhone->handleFeedback(static_cast<ResultCode>(message.wParam), message.lParam);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->code, VELMARA_SUCCESS);
        answered.push_back(reply->isPositive);
    }
    EXPECT_EQ(answered, (std::vector<bool>{true, false, true}));
    // The last rating answered was up, so the track keeps a rating of 1.
    EXPECT_EQ(track->songRating, 1);
    const auto sent = requestsFor("station.addFeedback");
    ASSERT_EQ(sent.size(), 3u);
    const char* expected[] = {"\"isPositive\":true", "\"isPositive\":false", "\"isPositive\":true"};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NE(sent[i].find(expected[i]), std::string::npos) << sent[i];
}

TEST_F(ListenerFeatures, AFailedThumbsDownLeavesTheQueueAsItWas)
{
    const int queued = m_pPhone->trackCount();
    VelmaraTrack* following = m_pPhone->trackAt(1);
    failNext("station.addFeedback", ERROR_MAINTENANCE_MODE);
    // The failed thumbs-down on the current track removes nothing, and the following track is the
    // same object as before.
    EXPECT_EQ(feedback(m_pPhone->currentTrack(), false), ERROR_MAINTENANCE_MODE);
    EXPECT_EQ(m_pPhone->trackCount(), queued);
    EXPECT_EQ(m_pPhone->trackAt(1), following);
}

// Takes the filter and PIN through the service: read both states, enable the filter with no PIN
// sent, set a PIN with a rescue email, fail to toggle with a wrong PIN, have the PIN emailed, then
// toggle off with the right PIN.
TEST_F(ListenerFeatures, TheExplicitFilterAndItsPin)
{
    VelmaraPhone& phone = *m_pPhone;
    const auto lastFilterRequest = [] { return requestsFor("user.setExplicitContentFilter").back(); };
    ASSERT_EQ(run([&] { phone.startGetExplicitFilter(); }, UM_GET_FILTER_DONE), VELMARA_SUCCESS);
    ASSERT_EQ(run([&] { phone.startGetPINProtected(); }, UM_PIN_PROTECTED_DONE), VELMARA_SUCCESS);
    EXPECT_FALSE(phone.m_bExplicitFilterEnabled);
    EXPECT_FALSE(phone.m_bExplicitPINProtected);
    EXPECT_TRUE(phone.m_bPINStateKnown);

    // Turning the filter on never sends a PIN, even one typed before.
    phone.m_strExplicitPIN = "2468";
    ASSERT_EQ(run([&] { phone.startSetExplicitFilter(); }, UM_SET_FILTER_DONE), VELMARA_SUCCESS);
    EXPECT_TRUE(phone.m_bExplicitFilterEnabled);
    EXPECT_EQ(lastFilterRequest().find("explicitPIN"), std::string::npos);

    // The rescue address is the account's own username.
    phone.m_strPINRescueEmail = phone.m_pUser->username;
    ASSERT_EQ(run([&] { phone.startSetExplicitPIN(); }, UM_SET_PIN_DONE), VELMARA_SUCCESS);
    EXPECT_TRUE(phone.m_bExplicitPINProtected);
    EXPECT_TRUE(account()["pinProtected"].asBool());

    phone.m_strExplicitPIN = "1357";
    // The wrong PIN is refused and the filter stays on.
    EXPECT_EQ(run([&] { phone.startSetExplicitFilter(); }, UM_SET_FILTER_DONE), ERROR_PIN_INCORRECT);
    EXPECT_TRUE(phone.m_bExplicitFilterEnabled);

    phone.m_strPINRescueEmail.clear();
    // With the field cleared first, emailing the PIN fills it back in with the account's username.
    ASSERT_EQ(run([&] { phone.startEmailExplicitPIN(); }, UM_EMAIL_PIN_DONE), VELMARA_SUCCESS);
    EXPECT_EQ(phone.m_strPINRescueEmail, phone.m_pUser->username);

    phone.m_strExplicitPIN = "2468";
    ASSERT_EQ(run([&] { phone.startSetExplicitFilter(); }, UM_SET_FILTER_DONE), VELMARA_SUCCESS);
    EXPECT_FALSE(phone.m_bExplicitFilterEnabled);
    // The service shows the PIN as stars; the accepted toggle shows it was the one set above.
    EXPECT_NE(lastFilterRequest().find("\"explicitPIN\":\"***\""), std::string::npos);
}

TEST_F(ListenerFeatures, AStoppedServiceIsANetworkFailureNotAHang)
{
    Json::Value fault;
    fault["method"] = "track.explainTrack";
    fault["reply"] = "drop";
    // A connection that dies on reuse is retried once on a fresh one, so both attempts are dropped.
    fault["count"] = 2;
    adminPost("/admin/fault", fault);
    EXPECT_EQ(run([&] { m_pPhone->startGetExplanation(m_pPhone->currentTrack()); }, UM_EXPLANATION_DONE),
              VELMARA_ERROR_NETWORK);

    // The fault object is reused, so null values replace the earlier settings before the next one
    // is posted.
    fault["reply"] = Json::Value();
    fault["count"] = 1;
    // libcurl averages the speed over a few seconds, so a stall shows some seconds after it begins.
    fault["delayMs"] = 12000;
    adminPost("/admin/fault", fault);
    // A short stall timeout lets the 12-second delay be caught well before the reply would arrive.
    m_settings.stallTimeoutSeconds = 2;
    EXPECT_EQ(run([&] { m_pPhone->startGetExplanation(m_pPhone->currentTrack()); }, UM_EXPLANATION_DONE),
              VELMARA_ERROR_NETWORK);

    fault["delayMs"] = Json::Value();
    // A malformed reply is also expected to come back as a network failure.
    fault["reply"] = "malformed";
    adminPost("/admin/fault", fault);
    EXPECT_EQ(run([&] { m_pPhone->startGetExplanation(m_pPhone->currentTrack()); }, UM_EXPLANATION_DONE),
              VELMARA_ERROR_NETWORK);

    // Nothing listening at all, as when the service is down.
    httplib::Server closed;
    // Binding and then stopping a server gives a loopback port with nothing listening, and the
    // client is pointed at it.
    m_settings.httpPort = closed.bind_to_any_port("127.0.0.1");
    closed.stop();
    EXPECT_EQ(run([&] { m_pPhone->startGetExplanation(m_pPhone->currentTrack()); }, UM_EXPLANATION_DONE),
              VELMARA_ERROR_NETWORK);
}

} // namespace
