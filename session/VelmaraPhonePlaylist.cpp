/*
 * Fetches a station's playlist from the service, turns each usable item of the reply into a track,
 * and appends the tracks to the play queue. getTracks reads the queue generation before fetching
 * and hands it to appendTracks, which takes m_csQueue and drops the whole batch if the generation
 * has moved on since. fetchPlaylist touches no queue state and only fills the caller's vector.
 */
#include "base/DebugLog.h"
#include "base/TextUtils.h"
#include "session/DeviceModel.h"
#include "session/ReplyMembers.h"
#include "session/VelmaraPhone.h"

namespace {

// An ad item becomes a track carrying only the ad token, with every other text empty, feedback off
// and a rating of 0; other items also take ids from their merchantProperties object.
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
    // allowFeedback counts only as a true bool, and songRating falls back to 0 unless it is an
    // int, so a member of the wrong type never fails the item.
    auto track = std::make_unique<VelmaraTrack>(
        text(item, "trackToken"), cleanServiceText(text(item, "songName")),
        cleanServiceText(text(item, "artistName")), audioUrl(item, "highQuality"),
        audioUrl(item, "lowQuality"), text(item, "albumArtUrl"), cleanServiceText(text(item, "albumName")),
        text(merchant, "motricity_ringtoneId"), text(merchant, "motricity_wallpaperId"),
        text(merchant, "napster_trackId"), feedback.isBool() && feedback.asBool(),
        rating.isInt() ? rating.asInt() : 0);
    // A member of our own service: other services send none, and the track plays at unity gain.
    if (item.isMember("trackGain")) {
        // The result is assigned even when it holds no value, so an unreadable gain leaves the
        // track as if the member were absent.
        track->trackGainDb = reply_members::finiteNumber(item, "trackGain");
        if (!track->trackGainDb)
            debugLog("VelmaraPhone: a trackGain that is not a finite number is ignored");
    }
    return track;
}

// An element the queue can use: an audio ad, or a track the service can be asked about.
bool isUsableItem(const Json::Value& item)
{
    // Non-object elements, such as nulls or strings in the array, are skipped rather than read.
    return item.isObject() && (!reply_members::text(item, "adToken").empty() ||
                               !reply_members::text(item, "trackToken").empty());
}

} // namespace

ResultCode VelmaraPhone::getTracks()
{
    std::string stationToken;
    if (m_pCurrentStation)
        stationToken = m_pCurrentStation->stationToken;
    return getTracks(queueGeneration(), stationToken);
}

ResultCode VelmaraPhone::fetchPlaylist(const std::string& stationToken,
                                       std::vector<std::unique_ptr<VelmaraTrack>>& tracks)
{
    const std::shared_ptr<const VelmaraUser> user = signedInUser();
    if (!user)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    // With no current station the caller passes an empty token, and this returns before any
    // request is sent.
    if (stationToken.empty())
        return VELMARA_ERROR_MISSING_DATA;

    Json::Value request(Json::objectValue);
    request["userAuthToken"] = user->userAuthToken;
    request["stationToken"] = stationToken;
    request["deviceCode"] = kDeviceModel;
    request["syncTime"] = getSyncTime();
    const std::string url = userServiceUrl(*user, "station.getPlaylist", true);

    // Items are appended to the caller's vector, so it must come in empty for the check below to
    // judge this reply alone. A reply whose items member is missing or not an array still succeeds
    // here and is caught by that check.
    const ResultCode code = call(url, request, true, [&tracks](const Json::Value& result) {
        const Json::Value& items = result["items"];
        if (items.isArray()) {
            for (const Json::Value& item : items) {
                if (isUsableItem(item))
                    tracks.push_back(trackFromItem(item));
            }
        }
        return VELMARA_SUCCESS;
    });
    if (code != VELMARA_SUCCESS)
        return code;
    // A playlist of nothing usable is as good as an empty one, and is retried like one.
    if (tracks.empty()) {
        debugLog("VelmaraPhone::getTracks: ***** Got an empty track list from the server");
        return VELMARA_ERROR_NETWORK;
    }
    return VELMARA_SUCCESS;
}

ResultCode VelmaraPhone::getTracks(std::uint64_t generation, const std::string& stationToken)
{
    std::vector<std::unique_ptr<VelmaraTrack>> tracks;
    const ResultCode code = fetchPlaylist(stationToken, tracks);
    if (code != VELMARA_SUCCESS)
        return code;
    return appendTracks(generation, tracks);
}

ResultCode VelmaraPhone::appendTracks(std::uint64_t generation,
                                      std::vector<std::unique_ptr<VelmaraTrack>>& tracks)
{
    std::lock_guard lock(m_csQueue);
    // The listener switched stations, or a thumbs-down replaced what follows, while this playlist
    // was on its way: it belongs to no queue now.
    if (generation != m_uQueueGeneration) {
        debugLog("VelmaraPhone::getTracks: the queue changed while the playlist was fetched, dropped");
        return VELMARA_STALE_REPLY;
    }
    for (std::unique_ptr<VelmaraTrack>& track : tracks) {
        // Each track learns its position as it joins: a queue of 4 gives the next two indices 4
        // and 5.
        track->m_iIndex = static_cast<int>(m_aTracks.size());
        m_aTracks.push_back(std::move(track));
    }
    // Clearing the moved-from pointers leaves the caller an empty vector on success. A stale batch
    // is left in it untouched.
    tracks.clear();
    return VELMARA_SUCCESS;
}
