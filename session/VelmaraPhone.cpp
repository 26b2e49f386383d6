/*
 * Holds the handset session's station list, queue bookkeeping, volume and credentials, and builds
 * the service URLs and sync time that requests carry. Stations live in a fixed array of owning
 * pointers of which the first m_iNumStations are filled, and m_pCurrentStation and other raw
 * pointers point into it. clearStations resets those pointers along with the array. Credentials
 * (partner id and token, the signed-in user, the clock at sync) are read under m_csCredentials,
 * and queue state shared with early playlists and banners under m_csQueue. Volume changes are
 * clamped, kept in the registry and passed to the player when one is set.
 */
#include "session/VelmaraPhone.h"

#include "base/DebugLog.h"
#include "base/Idle.h"
#include "base/KeyCodes.h"
#include "base/Messages.h"
#include "base/Settings.h"
#include "base/TimeUtils.h"
#include "platform/DeviceId.h"
#include "platform/MessageQueue.h"
#include "platform/Registry.h"
#include "protocol/HexCodec.h"
#include "protocol/JSONRPCClient.h"
#include "session/MediaPlayer.h"
#include "session/WorkerThread.h"

#include <algorithm>

namespace {

// Only printable ASCII outside the listed punctuation is kept. Space, control bytes and bytes of
// 0x7F and above are always escaped.
bool isKeptInQuery(unsigned char c)
{
    if (c < 0x21 || c > 0x7E)
        return false;
    constexpr std::string_view kEscaped = "$&+,/:;=?@\"<>#%{}|^~[]`\\";
    return kEscaped.find(static_cast<char>(c)) == std::string_view::npos;
}

} // namespace

VelmaraPhone::VelmaraPhone(const Settings& settings, platform::MessageQueue& queue,
                           platform::Registry& registry)
    : m_settings(settings), m_queue(queue), m_registry(registry), m_iScreenWidth(settings.windowWidth),
      m_iScreenHeight(settings.windowHeight)
{
    resetInteraction();
    const std::vector<std::uint8_t> id = platform::deviceUniqueId(registry);
    VELMARA_ASSERT(!id.empty());
    // The device id is "wm-" followed by the hex of the platform's unique id.
    m_strDeviceId = "wm-" + convertToHex(id.data(), id.size());
    if (const std::optional<std::uint32_t> kept = registry.getDword("volume"))
        m_iVolume = static_cast<int>(std::min<std::uint32_t>(*kept, 100));
}

VelmaraPhone::~VelmaraPhone()
{
    // The player may be gone already; the tracks go without a word to it.
    m_pPlayer = nullptr;
    clearTracks();
    clearStations();
}

VelmaraStation* VelmaraPhone::findStationByID(std::string_view stationId) const
{
    // The scan covers only the filled entries. A null entry is logged and ends the search with
    // nullptr, even when a later entry would match.
    for (int i = 0; i < m_iNumStations; ++i) {
        const VelmaraStation* station = m_aStations[static_cast<std::size_t>(i)].get();
        if (!station) {
            debugLog("VelmaraPhone::findStationByID: ***** NULL STATION at %d", i);
            return nullptr;
        }
        if (station->stationId == stationId)
            return m_aStations[static_cast<std::size_t>(i)].get();
    }
    return nullptr;
}

bool VelmaraPhone::hasStationWithID(std::string_view stationId) const
{
    for (int i = 0; i < m_iNumStations; ++i) {
        const VelmaraStation* station = m_aStations[static_cast<std::size_t>(i)].get();
        // The same scan as findStationByID, but a null entry is reported through assertionFailed
        // instead of a log.
        if (!station)
            assertionFailed(__FILE__, __LINE__, "m_aStations[x] != 0");
        if (station->stationId == stationId)
            return true;
    }
    return false;
}

void VelmaraPhone::addStation(std::unique_ptr<VelmaraStation> station)
{
    // A full list or a null station is ignored without a word.
    if (m_iNumStations >= kMaxStations || !station)
        return;
    // Entries from 1 on move down one place; entry 0 moves too unless it is the Medleycast station,
    // which stays on top so that new stations appear just below it.
    for (int i = m_iNumStations; i > 1; --i)
        m_aStations[static_cast<std::size_t>(i)] = std::move(m_aStations[static_cast<std::size_t>(i - 1)]);
    // Worked through: [M, A, B] with M flagged isMedleycast becomes [M, new, A, B], while [A, B]
    // without the flag becomes [new, A, B].
    if (m_iNumStations == 0) {
        m_aStations[0] = std::move(station);
    } else if (!m_aStations[0]->isMedleycast) {
        m_aStations[1] = std::move(m_aStations[0]);
        m_aStations[0] = std::move(station);
    } else {
        m_aStations[1] = std::move(station);
    }
    ++m_iNumStations;
}

void VelmaraPhone::removeStation(VelmaraStation* station)
{
    // Removing the current station stops and closes the player first, so nothing keeps playing
    // from it.
    if (station && station == m_pCurrentStation) {
        stopAndClosePlayer();
        m_pCurrentStation = nullptr;
    }
    for (int i = 0; i < m_iNumStations; ++i) {
        if (m_aStations[static_cast<std::size_t>(i)].get() != station)
            continue;
        // Moving the next entry over the match destroys the removed station. A match in the last
        // place is destroyed by the reset below instead. A station not in the list changes
        // nothing.
        for (int j = i; j + 1 < m_iNumStations; ++j)
            m_aStations[static_cast<std::size_t>(j)] =
                std::move(m_aStations[static_cast<std::size_t>(j + 1)]);
        m_aStations[static_cast<std::size_t>(m_iNumStations - 1)].reset();
        --m_iNumStations;
        return;
    }
}

void VelmaraPhone::clearStations()
{
    for (auto& station : m_aStations)
        station.reset();
    m_iNumStations = 0;
    m_pCurrentStation = nullptr;
    m_pLastMatchedStation = nullptr;
    m_pStationToRename = nullptr;
}

bool VelmaraPhone::playStation(VelmaraStation* station)
{
    VELMARA_ASSERT(station != 0);
    // A station that takes the early playlist keeps the player and that playlist. Any other
    // station drops both before the queue is cleared.
    const bool early = takesEarlyPlaylist(station);
    if (!early) {
        dropEarlyPlaylist();
        stopAndClosePlayer();
    }
    dropQueue();
    m_pCurrentStation = station;
    if (early) {
        std::lock_guard lock(m_csQueue);
        debugLog("VelmaraPhone::playStation: playing the playlist asked for early");
        // The adopting generation is recorded under m_csQueue together with the arrived check, so
        // an early playlist that has already arrived is delivered at once.
        m_early.adoptedGeneration = m_uQueueGeneration;
        if (m_early.arrived)
            deliverEarlyPlaylist();
    } else {
        startGetTracks();
    }
    // The station is saved even when its playlist is still on the way. playStation returns true in
    // every case.
    saveStation(station);
    return true;
}

void VelmaraPhone::signOff()
{
    dropEarlyPlaylist();
    stopAndClosePlayer();
    dropQueue();
    m_bReauthenticating = false;
    m_bSignedOut = true;
    // The next listener's filter and PIN are read afresh, not taken from this one.
    m_bPINStateKnown = false;
    m_bExplicitFilterEnabled = false;
    m_bExplicitPINProtected = false;
    m_strExplicitPIN.clear();
    m_strPINRescueEmail.clear();
}

// The waiting flags are cleared outside the lock. The banner and its serial, which m_csQueue
// guards, are cleared under it.
void VelmaraPhone::dropQueue()
{
    clearTracks();
    // What the old queue waited for no longer holds play up.
    m_bAdMetadataPending = false;
    m_bBannerPending = false;
    m_bAdvanceAwaitsBanner = false;
    m_bSkipAfterFeedback = false;
    std::lock_guard lock(m_csQueue);
    m_pBannerAd.reset();
    m_uBannerSerial = 0;
}

void VelmaraPhone::saveStation(const VelmaraStation* station)
{
    if (!station)
        return;
    // The station id is kept under "lastStation"; a failed write is only logged.
    if (!m_registry.setString("lastStation", station->stationId))
        debugLog("VelmaraPhone::saveStation: couldn't create registry key!");
}

std::string VelmaraPhone::buildServiceUrl(const std::string& method, bool secure,
                                          const std::string& authToken, const std::string& partnerId,
                                          const std::string& userId) const
{
    const int port = secure ? m_settings.httpsPort : m_settings.httpPort;
    const int defaultPort = secure ? 443 : 80;
    std::string url = secure ? "https://" : "http://";
    url += m_settings.host;
    if (port != defaultPort)
        url += ":" + std::to_string(port);
    url += "/services/json/?method=" + method;
    if (!authToken.empty())
        url += "&auth_token=" + urlEncode(authToken);
    if (!partnerId.empty())
        url += "&partner_id=" + urlEncode(partnerId);
    if (!userId.empty())
        url += "&user_id=" + urlEncode(userId);
    return url;
}

std::string VelmaraPhone::userServiceUrl(const VelmaraUser& user, const std::string& method,
                                         bool secure) const
{
    std::string partnerId;
    {
        std::lock_guard lock(m_csCredentials);
        partnerId = m_strPartnerId;
    }
    return buildServiceUrl(method, secure, user.userAuthToken, partnerId, user.userId);
}

std::string VelmaraPhone::partnerServiceUrl(const std::string& method) const
{
    // The lock covers the whole build because both the partner token and the id are read. Partner
    // URLs are always https.
    std::lock_guard lock(m_csCredentials);
    return buildServiceUrl(method, true, m_strPartnerAuthToken, m_strPartnerId, "");
}

std::shared_ptr<const VelmaraUser> VelmaraPhone::signedInUser() const
{
    // A copy of the shared pointer is returned, so the caller keeps that user alive even if the
    // sign-in changes meanwhile.
    std::lock_guard lock(m_csCredentials);
    return m_pUser;
}

std::string VelmaraPhone::urlEncode(std::string_view text)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string encoded;
    // Every byte costs at most three characters. For example, a space gives "%20", '&' gives
    // "%26", and the two bytes 0xC3 0xA9 give "%c3%a9", in lower-case hex.
    encoded.reserve(text.size() * 3);
    for (char raw : text) {
        const auto c = static_cast<unsigned char>(raw);
        if (isKeptInQuery(c)) {
            encoded += raw;
        } else {
            encoded += '%';
            encoded += kDigits[c >> 4];
            encoded += kDigits[c & 0x0F];
        }
    }
    return encoded;
}

std::int32_t VelmaraPhone::getSyncTime() const
{
    const std::uint64_t now = localSeconds();
    std::lock_guard lock(m_csCredentials);
    // Server time is the server's time at sync plus the local seconds since then: server 1000 at
    // local 500 with now at 530 gives 1030. The result keeps the low 32 bits.
    const std::uint64_t serverNow = m_serverTimeAtSync + (now - m_localTimeAtSync);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(serverNow));
}

std::string VelmaraPhone::convertToHex(const std::uint8_t* bytes, std::size_t count)
{
    return ::convertToHex(bytes, count);
}

void VelmaraPhone::convertFromHex(std::string_view hex, std::uint8_t* output, std::size_t capacity)
{
    ::convertFromHex(hex, output, capacity);
}

int VelmaraPhone::hexValue(char c)
{
    return ::hexValue(c);
}

std::uint32_t VelmaraPhone::decodeSyncTime(std::string_view hex) const
{
    // The hex is decoded with the clock key from the settings.
    return ::decodeSyncTime(hex, m_settings.clockKey);
}

void VelmaraPhone::volumeUp()
{
    setVolume(m_iVolume + kVolumeStep);
}

void VelmaraPhone::volumeDown()
{
    setVolume(m_iVolume - kVolumeStep);
}

void VelmaraPhone::setVolume(int volume)
{
    // The level is clamped to 0..100 and written to the registry only when it changes, so volumeUp
    // at 100 writes nothing. applyVolume still runs every time.
    volume = std::clamp(volume, 0, 100);
    if (volume != m_iVolume) {
        m_iVolume = volume;
        // The level the listener chose is theirs at the next start too.
        if (!m_registry.setDword("volume", static_cast<std::uint32_t>(volume)))
            debugLog("VelmaraPhone: the volume could not be kept");
    }
    applyVolume();
}

void VelmaraPhone::applyVolume()
{
    // Without a player the level stays only in m_iVolume.
    if (m_pPlayer)
        m_pPlayer->setVolume(m_iVolume);
}

bool VelmaraPhone::handleVolumeKey(std::uintptr_t virtualKey, std::intptr_t keyData)
{
    // Only keys whose data carries kVolumeKeyBit are taken. Anything else returns false so the
    // caller handles the key.
    if ((keyData & kVolumeKeyBit) == 0)
        return false;
    if (virtualKey == VK_UP) {
        volumeUp();
        return true;
    }
    if (virtualKey == VK_DOWN) {
        volumeDown();
        return true;
    }
    return false;
}

ResultCode VelmaraPhone::call(const std::string& url, const Json::Value& request, bool encrypt,
                              const std::function<ResultCode(const Json::Value& result)>& store)
{
    // The request goes through JSONRPCClient with this session's settings, and store receives the
    // result it reads.
    return JSONRPCClient::callService(m_settings, url, request, encrypt, store);
}
