#include "base/DebugLog.h"
#include "base/Idle.h"
#include "base/Messages.h"
#include "base/Settings.h"
#include "platform/MessageQueue.h"
#include "platform/Network.h"
#include "session/MediaPlayer.h"
#include "session/SessionView.h"
#include "session/VelmaraPhone.h"

namespace {

// Each kind of playlist failure is retried this many times in a row before the screen hears of it.
constexpr int kMaxPlaylistRetries = 2;

} // namespace

void VelmaraPhone::stopAndClosePlayer()
{
    if (m_pPlayer) {
        m_pPlayer->stop();
        m_pPlayer->close();
    }
}

void VelmaraPhone::nextTrack()
{
    if (isIdle()) {
        m_bIdlePaused = true;
        return;
    }
    m_bIdlePaused = false;
    if (m_bAdMetadataPending)
        return;

    std::unique_lock lock(m_csQueue);
    VelmaraTrack* next = trackAt(m_iCurrentTrack + 1);
    if (next && next->m_bIsAd && next->highQualityAudioUrl.empty()) {
        m_bAdMetadataPending = true;
        m_uAdMetadataSerial = next->m_uSerial;
        stopAndClosePlayer();
        startGetAdMetadata(next);
        return;
    }
    if (!m_bBannerPending && next && !next->m_bIsAd && !next->m_bBannerDone && m_pView &&
        m_pView->isPlayerScreenVisible()) {
        m_bBannerPending = true;
        m_uBannerSerial = next->m_uSerial;
        m_pBannerAd.reset();
        startGetBannerAd(false);
        return;
    }
    if (!next)
        return;
    if (VelmaraTrack* current = currentTrack())
        current->m_pBanner.reset();
    ++m_iCurrentTrack;
    trimHistory();
    lock.unlock();

    stopAndClosePlayer();

    lock.lock();
    VelmaraTrack* current = currentTrack();
    if (m_pPlayer)
        m_pPlayer->playFromURL(chooseAudioUrl(*current));
    startGetAlbumArt(current);
    if (tracksAfterCurrent() == 0)
        startGetTracks();
}

void VelmaraPhone::advanceOrFetch()
{
    bool advance = false;
    {
        std::lock_guard lock(m_csQueue);
        advance = hasNextTrack();
    }
    if (advance)
        nextTrack();
    else
        startGetTracks();
}

void VelmaraPhone::handlePlaybackError()
{
    {
        std::lock_guard lock(m_csQueue);
        VelmaraTrack* current = currentTrack();
        if (current && !current->m_bPlayed)
            removeTrack(current);
    }
    advanceOrFetch();
}

void VelmaraPhone::markWaitingForPlayback()
{
    if (!m_bWaitingForPlayback && m_pView)
        m_pView->showWaiting();
    m_bWaitingForPlayback = true;
}

void VelmaraPhone::markPlaybackStarted()
{
    if (m_bWaitingForPlayback) {
        {
            std::lock_guard lock(m_csQueue);
            if (VelmaraTrack* current = currentTrack())
                current->m_bPlayed = true;
        }
        if (m_pView)
            m_pView->followCurrentTrack();
    }
    m_bWaitingForPlayback = false;
}

bool VelmaraPhone::removeTrack(VelmaraTrack* track)
{
    VELMARA_ASSERT(track != 0);
    std::lock_guard lock(m_csQueue);
    eraseTrackAt(indexOfTrack(track));
    return true;
}

ResultCode VelmaraPhone::handleTracks(ResultCode code, std::uint64_t generation)
{
    if (generation != queueGeneration()) {
        debugLog("VelmaraPhone::handleTracks: a playlist for a replaced queue, dropped (code %d)", code);
        return VELMARA_STALE_REPLY;
    }
    if (code == VELMARA_SUCCESS) {
        // The refill after a thumbs-down moves on from the disliked track, unless play already has.
        bool skipDisliked = false;
        if (m_bSkipAfterFeedback) {
            m_bSkipAfterFeedback = false;
            const VelmaraTrack* current = currentTrack();
            skipDisliked = current && current->m_uSerial == m_uSkipAfterSerial;
        }
        if (!m_pPlayer || !m_pPlayer->isActive())
            nextTrack();
        else if (skipDisliked)
            m_queue.post(UM_SKIP_AFTER_REFILL, 0, 0);
        m_iNetworkRetries = 0;
        m_iAuthRetries = 0;
        m_outage.reset();
        m_bReconnecting = false;
        return VELMARA_SUCCESS;
    }
    if (code == ERROR_INVALID_AUTH_TOKEN && m_iAuthRetries < kMaxPlaylistRetries) {
        debugLog("VelmaraPhone::handleTracks: received ERROR_INVALID_AUTH_TOKEN, retrying");
        m_bReauthenticating = true;
        ++m_iAuthRetries;
        startPartnerLogin();
        return VELMARA_REAUTHENTICATING;
    }
    if (code == VELMARA_ERROR_NETWORK && m_iNetworkRetries < kMaxPlaylistRetries) {
        debugLog("VelmaraPhone::handleTracks: received VELMARA_ERROR_NETWORK, retrying");
        ++m_iNetworkRetries;
        startGetTracks();
        return VELMARA_RETRYING_PLAYLIST;
    }
    if (code == VELMARA_ERROR_NETWORK && waitToReconnect())
        return VELMARA_RECONNECTING;
    m_bSkipAfterFeedback = false;
    debugLog("VelmaraPhone::handleTracks: unhandled error or retries exceeded.  Error code %d", code);
    return code;
}

bool VelmaraPhone::waitToReconnect()
{
    m_bReauthenticating = false;
    const std::optional<std::chrono::seconds> pause = m_outage.next();
    if (!pause) {
        debugLog("VelmaraPhone: the service has been away too long; giving up");
        stopReconnecting();
        return false;
    }
    debugLog("VelmaraPhone: the service cannot be reached; trying again in %lld s",
             static_cast<long long>(pause->count()));
    m_bReconnecting = true;
    m_queue.setTimer(RECONNECT_TIMER_ID, *pause);
    m_queue.post(UM_RECONNECT_WAIT, static_cast<std::uintptr_t>(pause->count()));
    return true;
}

void VelmaraPhone::reconnectNow()
{
    if (!m_bReconnecting)
        return;
    m_queue.killTimer(RECONNECT_TIMER_ID);
    // The service may have forgotten our tokens meanwhile (a restart): the playlist's refusal then
    // signs in again, as it does at any time.
    // Each try after a pause is one request; the quick retries are for a blip, not an outage.
    m_iNetworkRetries = kMaxPlaylistRetries;
    m_iAuthRetries = 0;
    startGetTracks();
}

void VelmaraPhone::stopReconnecting()
{
    m_queue.killTimer(RECONNECT_TIMER_ID);
    m_bReconnecting = false;
    m_outage.reset();
}

void VelmaraPhone::handleAdMetadata(ResultCode code, std::uint64_t adSerial)
{
    // A reply for an ad of a station left meanwhile, or of an earlier request, changes nothing.
    if (!m_bAdMetadataPending || adSerial != m_uAdMetadataSerial) {
        debugLog("VelmaraPhone::handleAdMetadata: a reply for an ad no longer waited for, dropped");
        return;
    }
    m_bAdMetadataPending = false;
    bool advance = false;
    {
        std::lock_guard lock(m_csQueue);
        // Only that ad leaves the queue; a thumbs-down may have replaced it and what followed.
        if (code != VELMARA_SUCCESS)
            eraseTrackAt(indexOfTrack(findTrackBySerial(adSerial)));
        advance = hasNextTrack();
    }
    if (advance)
        nextTrack();
    else
        startGetTracks();
}

void VelmaraPhone::handleBannerAd(ResultCode code, std::uint64_t trackSerial)
{
    if (!m_bBannerPending || trackSerial != m_uBannerSerial) {
        debugLog("VelmaraPhone::handleBannerAd: a banner no longer waited for, dropped");
        return;
    }
    m_bBannerPending = false;
    {
        std::lock_guard lock(m_csQueue);
        std::unique_ptr<BannerAd> banner = std::move(m_pBannerAd);
        VelmaraTrack* next = trackAt(m_iCurrentTrack + 1);
        // The banner belongs to the track it was fetched for, and only while that still comes next;
        // the advance it held back runs either way.
        if (next && next->m_uSerial == trackSerial && !next->m_bIsAd && !next->m_bBannerDone) {
            if (code == VELMARA_SUCCESS && banner && m_pView && m_pView->isPlayerScreenVisible()) {
                next->m_pBanner = std::move(banner);
                startReportImpression(next->m_pBanner->impressionUrl);
            }
            next->m_bBannerDone = true;
        }
    }
    nextTrack();
}

std::string VelmaraPhone::chooseAudioUrl(const VelmaraTrack& track) const
{
    const platform::Network network;
    if (network.prefersHighQualityAudio(m_settings.audioQuality)) {
        debugLog("Using high quality audio.");
        return track.highQualityAudioUrl;
    }
    debugLog("Using low quality audio.");
    return track.lowQualityAudioUrl;
}

bool VelmaraPhone::skip()
{
    VelmaraStation* station = m_pCurrentStation;
    if (!station || !canSkipNow() || !station->canSkip())
        return false;
    nextTrack();
    station->addSkip();
    return true;
}
