#include "base/DebugLog.h"
#include "base/Idle.h"
#include "base/Messages.h"
#include "base/Settings.h"
#include "platform/MessageQueue.h"
#include "platform/Network.h"
#include "session/MediaPlayer.h"
#include "session/SessionView.h"
#include "session/VelmaraPhone.h"

#include <utility>

namespace {

// Each kind of playlist failure is retried this many times in a row before the screen hears of it.
constexpr int kMaxPlaylistRetries = 2;

} // namespace

void VelmaraPhone::stopAndClosePlayer()
{
    dropPreparedTrack();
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
    const bool bannerWanted =
        next && !next->m_bIsAd && !next->m_bBannerDone && m_pView && m_pView->isPlayerScreenVisible();
    if (bannerWanted && !m_bBannerPending) {
        m_bBannerPending = true;
        m_uBannerSerial = next->m_uSerial;
        m_pBannerAd.reset();
        startGetBannerAd(false);
        // The first track of a start readied ahead plays at once; its banner joins it on arrival.
        if (!m_bStartCued) {
            m_bAdvanceAwaitsBanner = true;
            return;
        }
    }
    // The banner asked for while the last track played is still on its way: the advance waits for it
    // as it would have for one asked for now.
    if (bannerWanted && m_uBannerSerial == next->m_uSerial && !m_bStartCued) {
        m_bAdvanceAwaitsBanner = true;
        return;
    }
    if (!next)
        return;
    moveToNextTrack();
    lock.unlock();

    // The first track of a start the player readied ahead is left where it is, so that it plays
    // at once; any other change stops what played.
    if (std::exchange(m_bStartCued, false))
        dropPreparedTrack();
    else
        stopAndClosePlayer();

    lock.lock();
    VelmaraTrack* current = currentTrack();
    if (m_pPlayer)
        m_pPlayer->playFromURL(chooseAudioUrl(*current), current->trackGainDb.value_or(0.0));
    startGetAlbumArt(current);
    if (tracksAfterCurrent() == 0)
        startGetTracks();
    prepareNextTrack();
}

VelmaraTrack* VelmaraPhone::moveToNextTrack()
{
    std::lock_guard lock(m_csQueue);
    if (VelmaraTrack* current = currentTrack()) {
        current->m_pBanner.reset();
        if (!m_bKeepsHistoryArt)
            current->m_pAlbumArt.reset();
    }
    ++m_iCurrentTrack;
    trimHistory();
    for (int index = 0; index < m_iCurrentTrack - kKeptHistoryArt; ++index)
        m_aTracks[static_cast<std::size_t>(index)]->m_pAlbumArt.reset();
    VelmaraTrack* current = currentTrack();
    // A banner fetched ahead of its track is shown, and so counted, from the moment the track plays.
    if (current && current->m_pBanner)
        startReportImpression(current->m_pBanner->impressionUrl);
    return current;
}

void VelmaraPhone::prepareNextTrack()
{
    if (!m_pPlayer || !m_pPlayer->isActive() || m_bAdMetadataPending)
        return;
    std::lock_guard lock(m_csQueue);
    const VelmaraTrack* next = trackAt(m_iCurrentTrack + 1);
    if (!next || next->m_uSerial == m_uPreparedSerial)
        return;
    // An ad's audio is known only once its metadata is, and that is asked for at the change.
    if (next->m_bIsAd && next->highQualityAudioUrl.empty())
        return;
    if (!m_bBannerPending && !next->m_bIsAd && !next->m_bBannerDone && m_pView &&
        m_pView->isPlayerScreenVisible()) {
        m_bBannerPending = true;
        m_uBannerSerial = next->m_uSerial;
        m_pBannerAd.reset();
        startGetBannerAd(false);
    }
    m_uPreparedSerial = next->m_uSerial;
    m_pPlayer->prepareNextURL(chooseAudioUrl(*next), next->trackGainDb.value_or(0.0));
}

void VelmaraPhone::dropPreparedTrack()
{
    std::lock_guard lock(m_csQueue);
    if (std::exchange(m_uPreparedSerial, 0) != 0 && m_pPlayer)
        m_pPlayer->dropPreparedURL();
}

void VelmaraPhone::preparedTrackStarted()
{
    std::unique_lock lock(m_csQueue);
    const std::uint64_t prepared = std::exchange(m_uPreparedSerial, 0);
    const VelmaraTrack* next = trackAt(m_iCurrentTrack + 1);
    if (isIdle() || !next || next->m_uSerial != prepared) {
        // The listener went away while the last track played, or the queue changed under the
        // prepared track: what the player switched to stops, and the ordinary advance decides.
        lock.unlock();
        stopAndClosePlayer();
        nextTrack();
        return;
    }
    m_bIdlePaused = false;
    VelmaraTrack* current = moveToNextTrack();
    // The player reports "Playing" next, which marks the track played and moves the screen on.
    m_bWaitingForPlayback = true;
    startGetAlbumArt(current);
    if (tracksAfterCurrent() == 0)
        startGetTracks();
    // A short track may run out soon: the one after it is handed over at once.
    prepareNextTrack();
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
    prepareNextTrack();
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
        else
            prepareNextTrack();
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
    const bool advance = std::exchange(m_bAdvanceAwaitsBanner, false);
    {
        std::lock_guard lock(m_csQueue);
        std::unique_ptr<BannerAd> banner = std::move(m_pBannerAd);
        VelmaraTrack* track = findTrackBySerial(trackSerial);
        const bool playing = track && track == currentTrack();
        // The banner belongs to the track it was fetched for, while that still comes next or has
        // only just started without a gap; an advance it held back runs either way.
        if (track && (playing || track == trackAt(m_iCurrentTrack + 1)) && !track->m_bIsAd &&
            !track->m_bBannerDone) {
            if (code == VELMARA_SUCCESS && banner && m_pView && m_pView->isPlayerScreenVisible()) {
                track->m_pBanner = std::move(banner);
                // Counted once shown: now for the track that plays, at the change for the next one.
                if (playing)
                    startReportImpression(track->m_pBanner->impressionUrl);
            }
            track->m_bBannerDone = true;
        }
    }
    if (advance)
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
