/*
 * Talks to the service about stations and music search: fetching the station list, creating,
 * renaming and deleting stations, and searching for artists and songs to build them from. Each
 * reply is checked entry by entry before use, and entries of the wrong shape are logged and left
 * out rather than failing the whole reply. Changes to the station list are wrapped in closures
 * handed to applyResult, so a reply handled on a worker thread only reaches m_aStations when
 * pending results are applied. Search hits are kept as JSON in m_artistResults and m_songResults,
 * which the count and first-exact readers scan.
 */
#include "base/DebugLog.h"
#include "base/TextUtils.h"
#include "session/VelmaraPhone.h"

namespace {

// A member that is absent reads as false; one of another type makes the entry unreadable.
bool isFlagOrAbsent(const Json::Value& entry, const char* name)
{
    // Indexing a const Json::Value by a missing member yields a null value without adding the
    // member, so absence shows up as isNull.
    const Json::Value& value = entry[name];
    return value.isNull() || value.isBool();
}

bool isTextOrAbsent(const Json::Value& entry, const char* name)
{
    const Json::Value& value = entry[name];
    return value.isNull() || value.isString();
}

// An entry of a station list, or a created station, that can be read without guessing.
bool isStationEntry(const Json::Value& entry)
{
    // Only the two identifiers are required. A missing name or flag is allowed because
    // stationFromWire reads a null as an empty string or false.
    if (!entry.isObject() || !entry["stationId"].isString() || !entry["stationToken"].isString())
        return false;
    if (!isTextOrAbsent(entry, "stationName"))
        return false;
    for (const char* name : {"allowDelete", "allowRename", "allowAddMusic", "isShared", "isMedleycast"}) {
        if (!isFlagOrAbsent(entry, name))
            return false;
    }
    return true;
}

std::unique_ptr<VelmaraStation> stationFromWire(const Json::Value& entry, const std::string& name)
{
    return std::make_unique<VelmaraStation>(entry["stationId"].asString(), cleanServiceText(name),
                                            entry["stationToken"].asString(), entry["allowDelete"].asBool(),
                                            entry["allowRename"].asBool(), entry["allowAddMusic"].asBool(),
                                            entry["isShared"].asBool(), entry["isMedleycast"].asBool());
}

// A hit with the names it shows cleaned as every text from the service is.
Json::Value cleanedHit(const Json::Value& hit)
{
    // The work is done on a copy, so the reply is left unchanged; a name of any other type is kept
    // as it came.
    Json::Value clean = hit;
    for (const char* name : {"artistName", "songName"}) {
        if (clean.isMember(name) && clean[name].isString())
            clean[name] = cleanServiceText(clean[name].asString());
    }
    return clean;
}

// The hits of one list that name something a station can be made from; the others are logged and left
// out, so that no screen counts or offers an entry it cannot use.
Json::Value readableHits(const Json::Value& hits, const char* listName)
{
    Json::Value readable(Json::arrayValue);
    if (!hits.isArray())
        return readable;
    for (Json::ArrayIndex i = 0; i < hits.size(); ++i) {
        if (hits[i].isObject() && hits[i]["musicToken"].isString())
            readable.append(cleanedHit(hits[i]));
        else
            debugLog("VelmaraPhone::searchMusic: %s entry %u cannot be read, left out", listName, i);
    }
    return readable;
}

int countEntries(const Json::Value& results, bool exactOnly)
{
    if (!results.isArray())
        return 0;
    int count = 0;
    for (const Json::Value& entry : results) {
        // With exactOnly set, only an object whose score is an integer equal to 100 counts; a
        // score of 99, or one sent as text, does not.
        if (!exactOnly || (entry.isObject() && entry["score"].isIntegral() && entry["score"].asInt() == 100))
            ++count;
    }
    return count;
}

Json::Value firstExact(const Json::Value& results)
{
    // A null value means no match, both when the list is not an array and when no entry scores
    // exactly 100.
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
        // Each entry is read on its own: one that cannot be read is left out, the others stand.
        std::vector<const Json::Value*> readable;
        for (Json::ArrayIndex i = 0; i < stations.size(); ++i) {
            if (isStationEntry(stations[i]))
                readable.push_back(&stations[i]);
            else
                debugLog("VelmaraPhone::getStations: station entry %u cannot be read, left out", i);
        }
        std::vector<std::unique_ptr<VelmaraStation>> built;
        const Json::Value* medleycast = nullptr;
        for (const Json::Value* entry : readable) {
            // The first unshared Medleycast station goes first under the fixed name Medleycast,
            // whatever stationName it carries. Any further such stations keep their own names and
            // places.
            if ((*entry)["isMedleycast"].asBool() && !(*entry)["isShared"].asBool()) {
                medleycast = entry;
                built.push_back(stationFromWire(*entry, "Medleycast"));
                break;
            }
        }
        for (const Json::Value* entry : readable) {
            if (entry != medleycast)
                built.push_back(stationFromWire(*entry, (*entry)["stationName"].asString()));
        }
        // The order decides what is lost: the Medleycast stays first, and the cut falls on the
        // last entries of the reply.
        if (built.size() > kMaxStations) {
            debugLog("VelmaraPhone::getStations: the service listed %zu stations, keeping the first %d",
                     built.size(), kMaxStations);
            built.resize(kMaxStations);
        }
        // std::function needs a copyable callable, so the move-only vector rides in a shared_ptr.
        applyResult([this, list = std::make_shared<decltype(built)>(std::move(built))] {
            // The playing station keeps playing: it is found again in the new list by its id.
            const std::string playingId = m_pCurrentStation ? m_pCurrentStation->stationId : std::string();
            clearStations();
            for (auto& station : *list)
                m_aStations[static_cast<std::size_t>(m_iNumStations++)] = std::move(station);
            // m_pCurrentStation is looked up again only when a station was playing; otherwise it
            // is left as it was.
            if (!playingId.empty())
                m_pCurrentStation = findStationByID(playingId);
        });
        return VELMARA_SUCCESS;
    });
}

ResultCode VelmaraPhone::createStation(const std::string& trackToken, const std::string& musicToken,
                                       bool isArtist)
{
    // At least one token is needed. When both are given, musicToken wins and the track token is
    // not sent.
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
        if (!isStationEntry(result)) {
            debugLog("VelmaraPhone::createStation: the created station cannot be read");
            return VELMARA_ERROR_NETWORK;
        }
        // The shared_ptr keeps the closure copyable for std::function while it still owns the new
        // station.
        auto created = std::make_shared<std::unique_ptr<VelmaraStation>>(
            stationFromWire(result, result["stationName"].asString()));
        applyResult([this, created] {
            // When the list already has a station with this id, that station is reused and the new
            // object is freed along with the closure.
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
    // The station and the new name are read here, on whichever thread runs this, not at start, so
    // they must stay set until the request is built.
    if (!m_pStationToRename)
        return VELMARA_ERROR_MISSING_DATA;
    Json::Value request(Json::objectValue);
    request["userAuthToken"] = user->userAuthToken;
    request["stationToken"] = m_pStationToRename->stationToken;
    request["stationName"] = m_strNewStationName;
    request["syncTime"] = getSyncTime();
    const std::string url = userServiceUrl(*user, "station.renameStation", false);
    // The reply's content is not read; success means only that call reported success.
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
    return searchMusic(m_strSearchText);
}

ResultCode VelmaraPhone::searchMusic(const std::string& searchText)
{
    // An empty search is refused before any request is sent.
    if (searchText.empty())
        return VELMARA_ERROR_MISSING_DATA;
    const std::shared_ptr<const VelmaraUser> user = signedInUser();
    if (!user)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    Json::Value request(Json::objectValue);
    request["userAuthToken"] = user->userAuthToken;
    request["searchText"] = searchText;
    request["includeNearMatches"] = true;
    request["syncTime"] = getSyncTime();
    const std::string url = userServiceUrl(*user, "music.search", false);
    return call(url, request, true, [this](const Json::Value& result) {
        // Both lists are replaced on every successful reply; a list the reply lacks, or sends as a
        // non-array, becomes empty.
        m_artistResults = readableHits(result["artists"], "artists");
        m_songResults = readableHits(result["songs"], "songs");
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
