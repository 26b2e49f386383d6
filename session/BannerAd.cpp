/*
 * Fetches the banner's image over HTTP with the session's settings and decodes it into m_pImage.
 * Each failure is logged and leaves no image.
 */
#include "session/BannerAd.h"

#include "base/DebugLog.h"
#include "protocol/HTTPHandler.h"

void BannerAd::downloadAdImage(const Settings& settings)
{
    // An image URL shorter than ten characters is skipped without a log.
    if (imageUrl.size() < 10)
        return;
    HTTPHandler handler(settings);
    if (handler.init() != HTTP_OK) {
        debugLog("BannerAd::downloadAdImage: couldn't initialize HTTP session!");
        return;
    }
    if (handler.getURL(imageUrl) != HTTP_OK) {
        debugLog("BannerAd::downloadAdImage: failed to download image");
        return;
    }
    // The bytes the handler received are decoded in place. A null result replaces any earlier
    // image, so the banner ends up without one.
    m_pImage = platform::Image::decode(std::string_view(handler.receiveBuffer(), handler.receivedBytes()));
    if (!m_pImage)
        debugLog("BannerAd::downloadAdImage: couldn't create image from buffer, aborting");
}
