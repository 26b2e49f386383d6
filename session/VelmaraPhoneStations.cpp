#include "base/DebugLog.h"
#include "session/VelmaraPhone.h"

namespace {

std::unique_ptr<VelmaraStation> stationFromWire(const Json::Value& entry, const std::string& name)
{
    return std::make_unique<VelmaraStation>(entry["stationId"].asString(), name,
                                            entry["stationToken"].asString(), entry["allowDelete"].asBool(),
                                            entry["allowRename"].asBool(), entry["allowAddMusic"].asBool(),
                                            entry["isShared"].asBool(), entry["isMedleycast"].asBool());
}

int countEntries(const Json::Value& results, bool exactOnly)
{
    if (!results.isArray())
        return 0;
    int count = 0;
    for (const Json::Value& entry : results) {
        if (!exactOnly || (entry.isObject() && entry["score"].isIntegral() && entry["score"].asInt() == 100))
            ++count;
    }
    return count;
}

Json::Value firstExact(const Json::Value& results)
{
    if (!results.isArray())
        return Json::Value();
    for (const Json::Value& entry : results) {
        if (entry.isObject() && entry["score"].isIntegral() && entry["score"].asInt() == 100)
            return entry;
    }
    return Json::Value();
}

} // namespace

ResultCode VelmaraPhone::getStations()
{
    const std::shared_ptr<const VelmaraUser> user = signedInUser();
    if (!user)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    Json::Value request(Json::objectValue);
    request["userAuthToken"] = user->userAuthToken;
    request["syncTime"] = getSyncTime();
    const std::string url = userServiceUrl(*user, "user.getStationList", false);
    return call(url, request, true, [this](const Json::Value& result) {
        const Json::Value& stations = result["stations"];
        // A reply without the list is as unusable as one that is not JSON; the old list stands.
        if (!stations.isArray()) {
            debugLog("VelmaraPhone::getStations: the reply holds no station list");
            return VELMARA_ERROR_NETWORK;
        }
        // Built apart from the list so that a reply of the wrong shape leaves the old list standing.
        std::vector<std::unique_ptr<VelmaraStation>> built;
        int medleycastIndex = -1;
        for (Json::ArrayIndex i = 0; i < stations.size(); ++i) {
            if (stations[i]["isMedleycast"].asBool() && !stations[i]["isShared"].asBool()) {
                medleycastIndex = static_cast<int>(i);
                built.push_back(stationFromWire(stations[i], "Medleycast"));
                break;
            }
        }
        for (Json::ArrayIndex i = 0; i < stations.size(); ++i) {
            if (static_cast<int>(i) != medleycastIndex)
                built.push_back(stationFromWire(stations[i], stations[i]["stationName"].asString()));
        }
        if (built.size() > kMaxStations) {
            debugLog("VelmaraPhone::getStations: the service listed %zu stations, keeping the first %d",
                     built.size(), kMaxStations);
            built.resize(kMaxStations);
        }
        applyResult([this, list = std::make_shared<decltype(built)>(std::move(built))] {
            // The playing station keeps playing: it is found again in the new list by its id.
            const std::string playingId = m_pCurrentStation ? m_pCurrentStation->stationId : std::string();
            clearStations();
            for (auto& station : *list)
                m_aStations[static_cast<std::size_t>(m_iNumStations++)] = std::move(station);
            if (!playingId.empty())
                m_pCurrentStation = findStationByID(playingId);
        });
        return VELMARA_SUCCESS;
    });
}

ResultCode VelmaraPhone::createStation(const std::string& trackToken, const std::string& musicToken,
                                       bool isArtist)
{
    if (musicToken.empty() && trackToken.empty())
        return VELMARA_ERROR_MISSING_DATA;
    const std::shared_ptr<const VelmaraUser> user = signedInUser();
    if (!user)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    Json::Value request(Json::objectValue);
    request["userAuthToken"] = user->userAuthToken;
    if (!musicToken.empty()) {
        request["musicToken"] = musicToken;
    } else {
        request["trackToken"] = trackToken;
        request["musicType"] = isArtist ? "artist" : "song";
    }
    request["syncTime"] = getSyncTime();
    const std::string url = userServiceUrl(*user, "station.createStation", false);
    return call(url, request, true, [this](const Json::Value& result) {
        auto created = std::make_shared<std::unique_ptr<VelmaraStation>>(
            stationFromWire(result, result["stationName"].asString()));
        applyResult([this, created] {
            if (VelmaraStation* existing = findStationByID((*created)->stationId)) {
                m_pLastMatchedStation = existing;
                return;
            }
            if (m_iNumStations >= kMaxStations) {
                // The list is full: the station is still the one matched, but it is kept outside it.
                m_pUnlistedStation = std::move(*created);
                m_pLastMatchedStation = m_pUnlistedStation.get();
                return;
            }
            m_pLastMatchedStation = created->get();
            addStation(std::move(*created));
        });
        return VELMARA_SUCCESS;
    });
}

ResultCode VelmaraPhone::renameStation()
{
    const std::shared_ptr<const VelmaraUser> user = signedInUser();
    if (!user)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    if (!m_pStationToRename)
        return VELMARA_ERROR_MISSING_DATA;
    Json::Value request(Json::objectValue);
    request["userAuthToken"] = user->userAuthToken;
    request["stationToken"] = m_pStationToRename->stationToken;
    request["stationName"] = m_strNewStationName;
    request["syncTime"] = getSyncTime();
    const std::string url = userServiceUrl(*user, "station.renameStation", false);
    return call(url, request, true, [](const Json::Value&) { return VELMARA_SUCCESS; });
}

ResultCode VelmaraPhone::deleteStation(const std::string& stationToken)
{
    const std::shared_ptr<const VelmaraUser> user = signedInUser();
    if (!user)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    Json::Value request(Json::objectValue);
    request["userAuthToken"] = user->userAuthToken;
    request["stationToken"] = stationToken;
    request["syncTime"] = getSyncTime();
    const std::string url = userServiceUrl(*user, "station.deleteStation", false);
    return call(url, request, true, [](const Json::Value&) { return VELMARA_SUCCESS; });
}

ResultCode VelmaraPhone::searchMusic()
{
    if (m_strSearchText.empty())
        return VELMARA_ERROR_MISSING_DATA;
    const std::shared_ptr<const VelmaraUser> user = signedInUser();
    if (!user)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    Json::Value request(Json::objectValue);
    request["userAuthToken"] = user->userAuthToken;
    request["searchText"] = m_strSearchText;
    request["includeNearMatches"] = true;
    request["syncTime"] = getSyncTime();
    const std::string url = userServiceUrl(*user, "music.search", false);
    return call(url, request, true, [this](const Json::Value& result) {
        Json::Value artists = result["artists"];
        Json::Value songs = result["songs"];
        m_artistResults = std::move(artists);
        m_songResults = std::move(songs);
        return VELMARA_SUCCESS;
    });
}

int VelmaraPhone::countArtists() const
{
    return countEntries(m_artistResults, false);
}

int VelmaraPhone::countSongs() const
{
    return countEntries(m_songResults, false);
}

int VelmaraPhone::countExactArtists() const
{
    return countEntries(m_artistResults, true);
}

int VelmaraPhone::countExactSongs() const
{
    return countEntries(m_songResults, true);
}

Json::Value VelmaraPhone::firstExactArtist() const
{
    return firstExact(m_artistResults);
}

Json::Value VelmaraPhone::firstExactSong() const
{
    return firstExact(m_songResults);
}

bool VelmaraPhone::isExactMatch(const Json::Value& entry)
{
    return entry.isObject() && entry["score"].isIntegral() && entry["score"].asInt() >= 100;
}
