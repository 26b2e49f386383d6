/*
 * Builds the absolute URLs the service hands out, all from one base made of scheme, host and plain
 * port.
 */
#include "service/media/MediaUrls.h"

namespace service {

namespace {

// Appended unchanged as the cb query value; banner documents, banner images and impressions carry
// it, but click URLs do not.
constexpr const char* kCacheBust = "__CACHEBUST__";

} // namespace

MediaUrls::MediaUrls(const std::string& host, int httpPort)
{
    const bool ipv6 = host.find(':') != std::string::npos;
    m_base = "http://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(httpPort);
}

std::string MediaUrls::songAudio(int songId, bool high) const
{
    // Song 12 in high quality becomes base + "/media/audio/12-hq.ogg", which matches the route
    // MediaRoutes registers.
    return m_base + "/media/audio/" + std::to_string(songId) + (high ? "-hq.ogg" : "-lq.ogg");
}

std::string MediaUrls::albumArt(int albumId) const
{
    return m_base + "/media/art/" + std::to_string(albumId) + ".png";
}

std::string MediaUrls::adAudio(int adId, bool high) const
{
    return m_base + "/media/ads/" + std::to_string(adId) + (high ? "-hq.ogg" : "-lq.ogg");
}

std::string MediaUrls::adImage(int adId) const
{
    return m_base + "/media/ads/" + std::to_string(adId) + ".png";
}

std::string MediaUrls::bannerDocument(const std::string& slot) const
{
    return m_base + "/ads/banner/" + slot + "?cb=" + kCacheBust;
}

std::string MediaUrls::bannerImage(int bannerId) const
{
    return m_base + "/media/banners/" + std::to_string(bannerId) + ".png?cb=" + kCacheBust;
}

std::string MediaUrls::impression(int bannerId) const
{
    return m_base + "/ads/impression/" + std::to_string(bannerId) + "?cb=" + kCacheBust;
}

std::string MediaUrls::click(int bannerId) const
{
    return m_base + "/ads/click/" + std::to_string(bannerId);
}

} // namespace service
