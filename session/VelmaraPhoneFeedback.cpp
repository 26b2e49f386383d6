/*
 * Sends thumbs-up and thumbs-down ratings one at a time, and asks for track explanations and
 * bookmarks. rateTrack queues a FeedbackRequest in m_aFeedback, and only the front entry is in
 * flight. sendNextFeedback starts that entry on a worker, and handleFeedback finishes it by
 * matching its id, recording the rating on the track found by serial and starting the next entry.
 * A confirmed dislike of the track still playing drops the upcoming tracks and fetches a new
 * playlist. getExplanation builds a sentence from the reply's trait names and keeps it only while
 * that track is still the one wanted.
 */
#include "base/DebugLog.h"
#include "base/Messages.h"
#include "base/TextUtils.h"
#include "platform/MessageQueue.h"
#include "session/ReplyMembers.h"
#include "session/VelmaraPhone.h"

// Builds the request body shared by feedback, explanation and bookmark requests.
Json::Value VelmaraPhone::trackRequest(const VelmaraUser& user, const std::string& stationToken,
                                       const std::string& trackToken)
{
    Json::Value request(Json::objectValue);
    request["userAuthToken"] = user.userAuthToken;
    request["stationToken"] = stationToken;
    request["trackToken"] = trackToken;
    return request;
}

bool VelmaraPhone::rateCurrentTrack(bool isPositive)
{
    std::lock_guard lock(m_csQueue);
    return rateTrack(currentTrack(), isPositive);
}

bool VelmaraPhone::rateTrack(const VelmaraTrack* track, bool isPositive)
{
    std::lock_guard lock(m_csQueue);
    if (!track || !track->allowFeedback || !m_pCurrentStation)
        return false;
    // A rating still on its way counts as given, so a second press sends nothing twice.
    int rating = track->songRating;
    for (const FeedbackRequest& waiting : m_aFeedback) {
        if (waiting.trackSerial == track->m_uSerial)
            rating = waiting.isPositive ? 1 : -1;
    }
    // For example, with songRating 0 and a dislike still waiting, rating is -1: a second
    // thumbs-down returns false, while a thumbs-up is queued.
    if (isPositive ? rating >= 1 : rating <= -1)
        return false;

    FeedbackRequest request;
    // Ids rise with each rating, so handleFeedback can tell the reply for the front entry from any
    // other reply.
    request.id = ++m_iLastFeedbackId;
    request.trackSerial = track->m_uSerial;
    request.trackToken = track->trackToken;
    request.stationToken = m_pCurrentStation->stationToken;
    request.isPositive = isPositive;
    // Only a dislike of the track playing now asks for the tracks after it to be replaced.
    request.skipAfter = !isPositive && track == currentTrack();
    m_aFeedback.push_back(std::move(request));
    // A request is sent only when the queue was empty; otherwise handleFeedback sends this one
    // when its turn comes.
    if (m_aFeedback.size() == 1)
        sendNextFeedback();
    return true;
}

void VelmaraPhone::sendNextFeedback()
{
    if (m_aFeedback.empty())
        return;
    // The lambda captures the fields by value, so the worker never refers to the deque entry that
    // handleFeedback pops.
    const FeedbackRequest& request = m_aFeedback.front();
    startOperation(
        "VelmaraPhoneSendFeedback", UM_FEEDBACK_DONE,
        [this, positive = request.isPositive, trackToken = request.trackToken,
         stationToken = request.stationToken, skipAfter = request.skipAfter] {
            return sendFeedback(positive, trackToken, stationToken, skipAfter);
        },
        request.id);
}

std::optional<VelmaraPhone::FeedbackReply> VelmaraPhone::handleFeedback(ResultCode code,
                                                                        std::intptr_t requestId)
{
    // A reply that does not belong to the front entry leaves the queue untouched and gives no
    // reply.
    if (m_aFeedback.empty() || m_aFeedback.front().id != requestId)
        return std::nullopt;
    // The entry is moved out before the pop, so its fields stay usable below.
    const FeedbackRequest request = std::move(m_aFeedback.front());
    m_aFeedback.pop_front();

    // On failure no rating is recorded, so the track keeps its old songRating and can be rated
    // again.
    if (code == VELMARA_SUCCESS) {
        std::lock_guard lock(m_csQueue);
        // If the track has left the queue meanwhile, the rating is not recorded anywhere.
        if (VelmaraTrack* track = findTrackBySerial(request.trackSerial)) {
            track->songRating = request.isPositive ? 1 : -1;
            // Only while the disliked track still plays on the station it was rated on do the
            // tracks after it give way to a new playlist.
            const VelmaraTrack* current = currentTrack();
            if (request.skipAfter && track == current && m_pCurrentStation &&
                m_pCurrentStation->stationToken == request.stationToken) {
                dropUpcomingTracks();
                m_bSkipAfterFeedback = true;
                m_uSkipAfterSerial = request.trackSerial;
                startGetTracks();
            }
        }
    }
    // The next rating goes out whether this one succeeded or failed.
    sendNextFeedback();
    return FeedbackReply{code, request.isPositive, request.trackSerial};
}

ResultCode VelmaraPhone::sendFeedback(bool isPositive, const std::string& trackToken,
                                      const std::string& stationToken, bool skipAfter)
{
    const std::shared_ptr<const VelmaraUser> user = signedInUser();
    if (!user)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    // Empty tokens return VELMARA_ERROR_MISSING_DATA before anything is posted or sent.
    if (trackToken.empty() || stationToken.empty())
        return VELMARA_ERROR_MISSING_DATA;
    // For a skip-after dislike, UM_MARK_WAITING is posted to m_queue before the request goes out.
    if (skipAfter)
        m_queue.post(UM_MARK_WAITING);

    Json::Value request = trackRequest(*user, stationToken, trackToken);
    request["isPositive"] = isPositive;
    request["syncTime"] = getSyncTime();
    const std::string url = userServiceUrl(*user, "station.addFeedback", false);
    return call(url, request, true, [](const Json::Value&) { return VELMARA_SUCCESS; });
}

ResultCode VelmaraPhone::getExplanation(const std::string& trackToken, const std::string& stationToken)
{
    const std::shared_ptr<const VelmaraUser> user = signedInUser();
    if (!user)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    if (trackToken.empty() || stationToken.empty())
        return VELMARA_ERROR_MISSING_DATA;
    Json::Value request = trackRequest(*user, stationToken, trackToken);
    request["syncTime"] = getSyncTime();
    const std::string url = userServiceUrl(*user, "track.explainTrack", false);
    return call(url, request, true, [this, trackToken](const Json::Value& result) {
        std::vector<std::string> traits;
        const Json::Value& explanations = result["explanations"];
        if (explanations.isArray()) {
            for (Json::ArrayIndex i = 0; i < explanations.size(); ++i) {
                // Entries that clean to empty text are logged by index and left out, so the
                // sentence lists only the readable traits.
                std::string trait = cleanServiceText(reply_members::text(explanations[i], "focusTraitName"));
                if (trait.empty())
                    debugLog("VelmaraPhone::getExplanation: explanation entry %u cannot be read, left out",
                             i);
                else
                    traits.push_back(std::move(trait));
            }
        }
        // With two explanations on their way, only the one for the track asked about last is kept,
        // whichever reply comes last.
        applyResult([this, trackToken, sentence = explanationSentence(traits)] {
            if (isExplanationWanted(trackToken))
                m_strExplanation = sentence;
        });
        return VELMARA_SUCCESS;
    });
}

// Joins the traits with commas and a final "and": ["a","b","c"] gives "...features a, b and c.",
// and ["a","b"] gives "...features a and b.".
std::string VelmaraPhone::explanationSentence(const std::vector<std::string>& traits)
{
    std::string text = "Based on what you've told us so far, we're playing this song because it features ";
    const std::size_t n = traits.size();
    if (n >= 1)
        text += traits[0];
    for (std::size_t i = 1; i < n; ++i) {
        text += (i == n - 1) ? " and " : ", ";
        text += traits[i];
        if (i == n - 1)
            text += ".";
    }
    return text;
}

ResultCode VelmaraPhone::createBookmark(const std::string& trackToken, const std::string& stationToken,
                                        bool isArtist)
{
    const std::shared_ptr<const VelmaraUser> user = signedInUser();
    if (!user)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    if (trackToken.empty() || stationToken.empty())
        return VELMARA_ERROR_MISSING_DATA;
    Json::Value request = trackRequest(*user, stationToken, trackToken);
    request["syncTime"] = getSyncTime();
    // isArtist chooses between the artist bookmark method and the song bookmark method; the
    // request body is the same for both.
    const char* method = isArtist ? "bookmark.addArtistBookmark" : "bookmark.addSongBookmark";
    const std::string url = userServiceUrl(*user, method, false);
    return call(url, request, true, [](const Json::Value&) { return VELMARA_SUCCESS; });
}

bool VelmaraPhone::isExplanationWanted(const std::string& trackToken)
{
    // Compares against the wanted token under m_csResults, so a reply for a track the user has
    // moved past is discarded.
    std::lock_guard lock(m_csResults);
    return trackToken == m_strExplanationWanted;
}

bool VelmaraPhone::isLatestExplanation(std::intptr_t requestSerial) const
{
    return requestSerial == m_iExplanationSerial;
}
