#include "base/DebugLog.h"
#include "base/Idle.h"
#include "base/Settings.h"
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
        stopAndClosePlayer();
        startGetAdMetadata(next);
        return;
    }
    if (!m_bBannerPending && next && !next->m_bIsAd && !next->m_bBannerDone && m_pView &&
        m_pView->isPlayerScreenVisible()) {
        m_bBannerPending = true;
        startGetBannerAd(false);
        return;
    }
    if (!next)
        return;
    if (VelmaraTrack* current = currentTrack())
        current->m_pBanner.reset();
    ++m_iCurrentTrack;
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
    const int index = indexOfTrack(track);
    if (index < 0)
        return true;
    m_aTracks.erase(m_aTracks.begin() + index);
    for (std::size_t i = static_cast<std::size_t>(index); i < m_aTracks.size(); ++i)
        m_aTracks[i]->m_iIndex = static_cast<int>(i);
    --m_iCurrentTrack;
    if (m_pView)
        m_pView->clampToLastIndex(static_cast<int>(m_aTracks.size()) - 1);
    return true;
}

ResultCode VelmaraPhone::handleTracks(ResultCode code)
{
    if (code == VELMARA_SUCCESS) {
        if (!m_pPlayer || !m_pPlayer->isActive())
            nextTrack();
        m_iNetworkRetries = 0;
        m_iAuthRetries = 0;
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
    debugLog("VelmaraPhone::handleTracks: unhandled error or retries exceeded.  Error code %d", code);
    return code;
}

void VelmaraPhone::handleAdMetadata(ResultCode code)
{
    m_bAdMetadataPending = false;
    bool advance = false;
    {
        std::lock_guard lock(m_csQueue);
        if (code != VELMARA_SUCCESS) {
            ++m_iCurrentTrack;
            if (VelmaraTrack* ad = currentTrack())
                removeTrack(ad);
        }
        advance = hasNextTrack();
    }
    if (advance)
        nextTrack();
    else
        startGetTracks();
}

void VelmaraPhone::handleBannerAd(ResultCode code)
{
    {
        std::lock_guard lock(m_csQueue);
        VelmaraTrack* next = trackAt(m_iCurrentTrack + 1);
        if (!m_bBannerPending || !next || next->m_bIsAd || next->m_bBannerDone)
            return;
        if (code == VELMARA_SUCCESS && m_pBannerAd && m_pView && m_pView->isPlayerScreenVisible()) {
            next->m_pBanner = std::move(m_pBannerAd);
            startReportImpression(next->m_pBanner->impressionUrl);
        }
        m_pBannerAd.reset();
        next->m_bBannerDone = true;
    }
    m_bBannerPending = false;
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
