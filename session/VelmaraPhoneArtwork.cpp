/*
 * Fetches album art, ad metadata and banner ads on worker threads, and reports banner impressions.
 * Each start* method captures the serial of the track the work is for and passes it as the
 * completion's lParam. The matching operation copies what it needs under m_csQueue and does the
 * network work unlocked. It then locks again and looks the track up by serial once more, because
 * the queue may have dropped the track meanwhile. A banner is stored in m_pBannerAd only when the
 * session still waits for it.
 */
#include "base/DebugLog.h"
#include "base/JsonParse.h"
#include "base/Messages.h"
#include "base/Settings.h"
#include "base/TextUtils.h"
#include "platform/MessageQueue.h"
#include "protocol/HTTPHandler.h"
#include "session/ReplyMembers.h"
#include "session/SessionView.h"
#include "session/VelmaraPhone.h"
#include "session/WorkerThread.h"

#include <json/reader.h>
#include <random>

namespace {

// Shorter URLs than these cannot name anything fetchable.
constexpr std::size_t kMinAlbumArtUrlLength = 7;
constexpr std::size_t kMinBannerUrlLength = 10;
// Edge lengths of the square the album art is decoded to; albumArtSize chooses between them.
constexpr int kSmallAlbumArt = 93;
constexpr int kLargeAlbumArt = 167;

} // namespace

std::string makeCacheBustedUrl(const std::string& url)
{
    static constexpr std::string_view kMarker = "__CACHEBUST__";
    const std::size_t at = url.find(kMarker);
    if (at == std::string::npos)
        return url;
    // Each thread seeds its own generator once, so workers running at the same time never share
    // one engine's state.
    thread_local std::mt19937 random{std::random_device{}()};
    std::string busted = url;
    // Only the first marker is replaced, for example "a/__CACHEBUST__/b" becomes "a/2718281/b";
    // any later marker is left as it is.
    busted.replace(at, kMarker.size(), std::to_string(static_cast<std::uint32_t>(random())));
    return busted;
}

int VelmaraPhone::albumArtSize() const
{
    // Both sides must exceed 320: a 480x640 screen gets 167, while 320x480 gets 93 because its
    // width is not above 320.
    return (m_iScreenWidth > 320 && m_iScreenHeight > 320) ? kLargeAlbumArt : kSmallAlbumArt;
}

void VelmaraPhone::startGetAlbumArt(const VelmaraTrack* track)
{
    // With no view attached the art is still fetched; only a view that hides art stops the
    // request.
    if (m_pView && !m_pView->showsAlbumArt())
        return;
    const std::uint64_t serial = track ? track->m_uSerial : 0;
    startWorkerThread(
        m_queue, "VelmaraPhoneGetAlbumArt", UM_ALBUM_ART_DONE, [this, serial] { return getAlbumArt(serial); },
        static_cast<std::intptr_t>(serial));
}

void VelmaraPhone::startGetAdMetadata(const VelmaraTrack* track)
{
    const std::uint64_t serial = track ? track->m_uSerial : 0;
    startWorkerThread(
        m_queue, "VelmaraPhoneGetAdMetadata", UM_AD_METADATA_DONE,
        [this, serial] { return getAdMetadata(serial); }, static_cast<std::intptr_t>(serial));
}

void VelmaraPhone::startGetBannerAd(bool isSplash)
{
    // The splash banner goes out as serial 0. Otherwise the serial of the track the pending banner
    // is for is captured now, so that getBannerAd can check on completion whether it is still
    // wanted.
    const std::uint64_t serial = isSplash ? 0 : m_uBannerSerial;
    startWorkerThread(
        m_queue, "VelmaraPhoneGetBannerAd", UM_BANNER_AD_DONE,
        [this, isSplash, serial] { return getBannerAd(isSplash, serial); },
        static_cast<std::intptr_t>(serial));
}

void VelmaraPhone::startReportImpression(const std::string& url)
{
    // The init-capture copies the settings, and the URL is copied too, so the detached thread
    // keeps no reference into the session. No completion is posted; failures are only logged.
    startDetachedThread("BannerAdReportImpression", [settings = m_settings, url] {
        if (url.size() < kMinBannerUrlLength) {
            debugLog("BannerAdReportImpression: invalid URL");
            return;
        }
        HTTPHandler handler(settings);
        if (handler.init() != HTTP_OK) {
            debugLog("BannerAdReportImpression: couldn't initialize HTTP session!");
            return;
        }
        if (handler.getURL(url) != HTTP_OK)
            debugLog("BannerAdReportImpression: failed to connect");
    });
}

ResultCode VelmaraPhone::getAlbumArt(std::uint64_t trackSerial)
{
    std::string url;
    {
        // The URL is copied under the queue lock so the download itself runs without holding it.
        std::lock_guard lock(m_csQueue);
        const VelmaraTrack* track = findTrackBySerial(trackSerial);
        if (!track || track->albumArtUrl.size() < kMinAlbumArtUrlLength)
            return VELMARA_ERROR_MISSING_DATA;
        url = track->albumArtUrl;
    }
    HTTPHandler handler(m_settings);
    if (handler.init() != HTTP_OK || handler.getURL(url) != HTTP_OK) {
        debugLog("VelmaraPhone::getAlbumArt: unable to get album art");
        return VELMARA_ERROR_NETWORK;
    }
    const int size = albumArtSize();
    std::unique_ptr<platform::Image> image = platform::Image::decode(
        std::string_view(handler.receiveBuffer(), handler.receivedBytes()), size, size);
    // The track is looked up again after relocking. A track that has gone answers
    // VELMARA_ERROR_MISSING_DATA even when decoding failed.
    std::lock_guard lock(m_csQueue);
    // The track may have left the queue while its art downloaded.
    VelmaraTrack* track = findTrackBySerial(trackSerial);
    if (!track)
        return VELMARA_ERROR_MISSING_DATA;
    if (!image) {
        debugLog("VelmaraPhoneGetAlbumArt: couldn't create image from buffer, aborting");
        return VELMARA_ERROR_OUT_OF_MEMORY;
    }
    track->m_pAlbumArt = std::move(image);
    return VELMARA_SUCCESS;
}

ResultCode VelmaraPhone::getAdMetadata(std::uint64_t adSerial)
{
    const std::shared_ptr<const VelmaraUser> user = signedInUser();
    if (!user)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    // This is posted before the request goes out, so the UI thread hears of the wait even if the
    // call then fails.
    m_queue.post(UM_MARK_WAITING);

    Json::Value request(Json::objectValue);
    request["userAuthToken"] = user->userAuthToken;
    request["syncTime"] = getSyncTime();
    {
        std::lock_guard lock(m_csQueue);
        const VelmaraTrack* ad = findTrackBySerial(adSerial);
        if (!ad)
            return VELMARA_ERROR_MISSING_DATA;
        request["adToken"] = ad->trackToken;
    }
    bool hasAudio = false;
    // The store callback runs only once the call has been accepted. It re-finds the ad under the
    // lock, and hasAudio, captured by reference, carries its finding back.
    const ResultCode code =
        call(userServiceUrl(*user, "ad.getAdMetadata", false), request, true,
             [this, adSerial, &hasAudio](const Json::Value& result) {
                 std::lock_guard lock(m_csQueue);
                 VelmaraTrack* track = findTrackBySerial(adSerial);
                 if (!track)
                     return VELMARA_ERROR_MISSING_DATA;
                 const int index = indexOfTrack(track);
                 // Ads take no ratings, and the position is saved in m_iIndex.
                 track->allowFeedback = false;
                 track->highQualityAudioUrl = reply_members::audioUrl(result, "highQuality");
                 track->lowQualityAudioUrl = reply_members::audioUrl(result, "lowQuality");
                 track->artistName = cleanServiceText(reply_members::text(result, "companyName"));
                 track->albumArtUrl = reply_members::text(result, "imageUrl");
                 track->songName = cleanServiceText(reply_members::text(result, "title"));
                 track->m_iIndex = index;
                 hasAudio = !track->highQualityAudioUrl.empty();
                 return VELMARA_SUCCESS;
             });
    if (code != VELMARA_SUCCESS)
        return code;
    // A reply with no high-quality audio URL succeeds at the service level but answers
    // VELMARA_AD_WITHOUT_AUDIO.
    return hasAudio ? VELMARA_SUCCESS : VELMARA_AD_WITHOUT_AUDIO;
}

ResultCode VelmaraPhone::getBannerAd(bool isSplash, std::uint64_t forTrackSerial)
{
    if (!signedInUser())
        return VELMARA_ERROR_NOT_SIGNED_IN;
    std::string adTemplate;
    {
        std::lock_guard lock(m_csCredentials);
        // The template is copied under m_csCredentials, the lock that guards the fields the
        // sign-in writes.
        adTemplate = isSplash ? m_strSplashScreenAdUrl : m_strNowPlayingAdUrl;
    }
    if (adTemplate.size() < kMinBannerUrlLength)
        return VELMARA_ERROR_MISSING_DATA;

    HTTPHandler handler(m_settings);
    if (handler.init() != HTTP_OK || handler.getURL(makeCacheBustedUrl(adTemplate)) != HTTP_OK)
        return VELMARA_ERROR_NETWORK;
    const std::string_view body(handler.receiveBuffer(), handler.receivedBytes());
    // Parsing starts at the first brace, so leading text is skipped: "ad({...})" is parsed from
    // "{...})".
    const std::size_t brace = body.find('{');
    if (body.empty() || brace == std::string_view::npos)
        return VELMARA_ERROR_NETWORK;

    Json::Value document;
    const Json::CharReaderBuilder builder;
    std::string errors;
    if (!parseJson(builder, body.substr(brace), document, errors) || !document.isObject())
        return VELMARA_ERROR_NETWORK;

    // The image and impression URLs are cache-busted on each fetch; the click URL is kept exactly
    // as given.
    auto banner =
        std::make_unique<BannerAd>(makeCacheBustedUrl(reply_members::text(document, "imageUrl")),
                                   makeCacheBustedUrl(reply_members::text(document, "impressionUrl")),
                                   reply_members::text(document, "clickUrl"));
    // The image is downloaded before the queue lock is taken.
    banner->downloadAdImage(m_settings);
    std::lock_guard lock(m_csQueue);
    // Only the banner the session still waits for is kept; handleBannerAd decides where it goes.
    if (isSplash || (forTrackSerial != 0 && forTrackSerial == m_uBannerSerial))
        m_pBannerAd = std::move(banner);
    return VELMARA_SUCCESS;
}
