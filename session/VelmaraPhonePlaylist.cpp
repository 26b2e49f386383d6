#include "base/DebugLog.h"
#include "base/Messages.h"
#include "platform/MessageQueue.h"
#include "session/DeviceModel.h"
#include "session/ReplyMembers.h"
#include "session/VelmaraPhone.h"

namespace {

std::unique_ptr<VelmaraTrack> trackFromItem(const Json::Value& item)
{
    using reply_members::audioUrl;
    using reply_members::text;
    const std::string adToken = text(item, "adToken");
    if (!adToken.empty()) {
        auto ad = std::make_unique<VelmaraTrack>(adToken, "", "", "", "", "", "", "", "", "", false, 0);
        ad->m_bIsAd = true;
        return ad;
    }
    const Json::Value& merchant = item["merchantProperties"];
    const Json::Value& rating = item["songRating"];
    const Json::Value& feedback = item["allowFeedback"];
    return std::make_unique<VelmaraTrack>(
        text(item, "trackToken"), text(item, "songName"), text(item, "artistName"),
        audioUrl(item, "highQuality"), audioUrl(item, "lowQuality"), text(item, "albumArtUrl"),
        text(item, "albumName"), text(merchant, "motricity_ringtoneId"),
        text(merchant, "motricity_wallpaperId"), text(merchant, "napster_trackId"),
        feedback.isBool() && feedback.asBool(), rating.isIntegral() ? rating.asInt() : 0);
}

} // namespace

ResultCode VelmaraPhone::getTracks()
{
    if (!m_pUser)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    if (!m_pCurrentStation)
        return VELMARA_ERROR_MISSING_DATA;

    Json::Value request(Json::objectValue);
    request["userAuthToken"] = m_pUser->userAuthToken;
    request["stationToken"] = m_pCurrentStation->stationToken;
    request["deviceCode"] = kDeviceModel;
    request["syncTime"] = getSyncTime();
    const std::string url = userServiceUrl("station.getPlaylist", true);

    Json::Value items;
    const ResultCode code = call(url, request, true, [&items](const Json::Value& result) {
        items = result["items"];
        return VELMARA_SUCCESS;
    });
    if (code != VELMARA_SUCCESS)
        return code;
    if (!items.isArray() || items.empty()) {
        debugLog("VelmaraPhone::getTracks: ***** Got an empty track list from the server");
        return VELMARA_ERROR_NETWORK;
    }

    {
        std::lock_guard lock(m_csQueue);
        for (const Json::Value& item : items) {
            if (!item.isObject())
                continue;
            std::unique_ptr<VelmaraTrack> track = trackFromItem(item);
            track->m_iIndex = static_cast<int>(m_aTracks.size());
            m_aTracks.push_back(std::move(track));
        }
    }
    if (m_bSkipAfterFeedback) {
        m_queue.post(UM_SKIP_AFTER_REFILL, 0, 0);
        m_bSkipAfterFeedback = false;
    }
    return VELMARA_SUCCESS;
}
