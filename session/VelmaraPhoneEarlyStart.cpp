/*
 * Fetches a station's playlist before the station asks for it and hands the tracks over later.
 * Each fetch gets a rising request number, which is kept in m_early under m_csQueue. The worker
 * and handleEarlyTracks throw away results whose number no longer matches, and dropEarlyPlaylist
 * clears everything by resetting m_early. When the tracks arrive, the first non-ad track may be
 * cued on an idle player. takesEarlyPlaylist tells a station whether it may adopt the fetch, and
 * deliverEarlyPlaylist appends the tracks to the adopted generation and posts UM_TRACKS_DONE the
 * way an ordinary fetch does.
 */
#include "base/DebugLog.h"
#include "base/Messages.h"
#include "platform/MessageQueue.h"
#include "platform/Registry.h"
#include "session/MediaPlayer.h"
#include "session/VelmaraPhone.h"

#include <utility>

VelmaraStation* VelmaraPhone::lastPlayedStation() const
{
    // A missing or empty registry entry gives nullptr without a station lookup.
    const std::optional<std::string> id = m_registry.getString("lastStation");
    if (!id || id->empty())
        return nullptr;
    return findStationByID(*id);
}

void VelmaraPhone::startEarlyPlaylist(const VelmaraStation* station)
{
    // Any earlier early fetch is dropped first, even when station is null, so passing null only
    // cancels.
    dropEarlyPlaylist();
    if (!station)
        return;
    // The increment comes before use, so the first request is 1 and 0 keeps meaning that none is
    // pending.
    const std::uint64_t request = ++m_uEarlyRequests;
    // The token is copied so that the worker never touches the station object.
    const std::string stationToken = station->stationToken;
    {
        std::lock_guard lock(m_csQueue);
        m_early.request = request;
        m_early.stationToken = stationToken;
    }
    debugLog("VelmaraPhone: asking early for the playlist of %s", station->stationId.c_str());
    startOperation(
        "VelmaraPhoneGetEarlyTracks", UM_EARLY_TRACKS_DONE,
        [this, request, stationToken] {
            std::vector<std::unique_ptr<VelmaraTrack>> tracks;
            const ResultCode code = fetchPlaylist(stationToken, tracks);
            std::lock_guard lock(m_csQueue);
            // Dropped meanwhile: the tracks go with this thread.
            if (m_early.request == request)
                m_early.tracks = std::move(tracks);
            return code;
        },
        static_cast<std::intptr_t>(request));
}

void VelmaraPhone::handleEarlyTracks(ResultCode code, std::uint64_t request)
{
    std::lock_guard lock(m_csQueue);
    // Zero, or a number that a later start or a drop has replaced, marks a stale reply.
    if (request == 0 || m_early.request != request) {
        debugLog("VelmaraPhone: an early playlist no longer wanted, dropped");
        return;
    }
    m_early.arrived = true;
    m_early.code = code;
    // When a station has already adopted this fetch, the result goes to it at once, whether it
    // failed or not.
    if (m_early.adoptedGeneration) {
        deliverEarlyPlaylist();
        return;
    }
    if (code != VELMARA_SUCCESS || m_early.tracks.empty()) {
        debugLog("VelmaraPhone: the early playlist failed (code %d); the station asks again", code);
        return;
    }
    // An ad's audio is known only once its metadata is; a track plays what is readied now.
    const VelmaraTrack& first = *m_early.tracks.front();
    // Nothing is cued without a player, while the player is busy, or when the first track is an
    // ad.
    if (!m_pPlayer || m_pPlayer->isActive() || first.m_bIsAd)
        return;
    m_pPlayer->cueURL(chooseAudioUrl(first), first.trackGainDb.value_or(0.0));
    // This flag becomes m_bStartCued on delivery, or makes dropEarlyPlaylist close the player.
    m_early.cued = true;
    debugLog("VelmaraPhone: the early playlist's first track is readied");
}

bool VelmaraPhone::takesEarlyPlaylist(const VelmaraStation* station) const
{
    std::lock_guard lock(m_csQueue);
    // A fetch matches only a station with the same token; a fetch still in flight counts as
    // takeable.
    if (m_early.request == 0 || !station || m_early.stationToken != station->stationToken)
        return false;
    if (m_early.arrived && m_early.code != VELMARA_SUCCESS)
        return false;
    return !m_pPlayer || !m_pPlayer->isActive();
}

void VelmaraPhone::deliverEarlyPlaylist()
{
    std::lock_guard lock(m_csQueue);
    const std::uint64_t generation = *m_early.adoptedGeneration;
    ResultCode code = m_early.code;
    if (code == VELMARA_SUCCESS)
        code = appendTracks(generation, m_early.tracks);
    // m_bStartCued becomes true only when a track was cued and the append succeeded.
    m_bStartCued = m_early.cued && code == VELMARA_SUCCESS;
    m_early = EarlyPlaylist();
    // The completion of a fetch of the station's own: retries, errors and the first track change
    // take their usual way.
    m_queue.post(UM_TRACKS_DONE, static_cast<std::uintptr_t>(code), static_cast<std::intptr_t>(generation));
}

void VelmaraPhone::dropEarlyPlaylist()
{
    bool cued = false;
    {
        std::lock_guard lock(m_csQueue);
        if (m_early.request != 0)
            debugLog("VelmaraPhone: the early playlist is dropped");
        // The flag is read inside the lock, and the player is closed after the lock is released.
        cued = m_early.cued;
        m_early = EarlyPlaylist();
    }
    // The readied stream is let go of; a player that plays something else keeps it.
    if ((cued || m_bStartCued) && m_pPlayer && !m_pPlayer->isActive())
        m_pPlayer->close();
    m_bStartCued = false;
}

bool VelmaraPhone::hasEarlyPlaylist() const
{
    std::lock_guard lock(m_csQueue);
    return m_early.request != 0;
}
