#include "base/Messages.h"
#include "platform/MessageQueue.h"
#include "session/VelmaraPhone.h"

Json::Value VelmaraPhone::trackRequest(const std::string& trackToken) const
{
    Json::Value request(Json::objectValue);
    request["userAuthToken"] = m_pUser->userAuthToken;
    request["stationToken"] = m_pCurrentStation->stationToken;
    request["trackToken"] = trackToken;
    return request;
}

ResultCode VelmaraPhone::sendFeedback(bool isPositive, const std::string& trackToken)
{
    if (!m_pUser)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    if (trackToken.empty() || !m_pCurrentStation)
        return VELMARA_ERROR_MISSING_DATA;
    const bool skipAfter = !isPositive && m_bSkipAfterFeedback;
    if (skipAfter)
        m_queue.post(UM_MARK_WAITING);

    Json::Value request = trackRequest(trackToken);
    request["isPositive"] = isPositive;
    request["syncTime"] = getSyncTime();
    const std::string url = userServiceUrl("station.addFeedback", false);
    const ResultCode code = call(url, request, true, [](const Json::Value&) { return VELMARA_SUCCESS; });
    if (code == VELMARA_SUCCESS && skipAfter) {
        dropUpcomingTracks();
        startGetTracks();
    }
    return code;
}

ResultCode VelmaraPhone::getExplanation(const std::string& trackToken)
{
    if (!m_pUser)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    if (trackToken.empty() || !m_pCurrentStation)
        return VELMARA_ERROR_MISSING_DATA;
    Json::Value request = trackRequest(trackToken);
    request["syncTime"] = getSyncTime();
    const std::string url = userServiceUrl("track.explainTrack", false);
    return call(url, request, true, [this](const Json::Value& result) {
        std::vector<std::string> traits;
        const Json::Value& explanations = result["explanations"];
        if (explanations.isArray()) {
            for (const Json::Value& entry : explanations)
                traits.push_back(entry["focusTraitName"].asString());
        }
        m_strExplanation = explanationSentence(traits);
        return VELMARA_SUCCESS;
    });
}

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

ResultCode VelmaraPhone::createBookmark(const std::string& trackToken, bool isArtist)
{
    if (!m_pUser)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    if (trackToken.empty() || !m_pCurrentStation)
        return VELMARA_ERROR_MISSING_DATA;
    Json::Value request = trackRequest(trackToken);
    request["syncTime"] = getSyncTime();
    const char* method = isArtist ? "bookmark.addArtistBookmark" : "bookmark.addSongBookmark";
    const std::string url = userServiceUrl(method, false);
    return call(url, request, true, [](const Json::Value&) { return VELMARA_SUCCESS; });
}
