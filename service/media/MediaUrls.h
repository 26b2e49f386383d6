#pragma once

#include <string>

namespace service {

// The addresses the service hands out for its media, ads and banners, all on its plain listener.
class MediaUrls
{
public:
    // host is the listener address a request came in on (IPv6 in brackets is added here).
    MediaUrls(const std::string& host, int httpPort);
    explicit MediaUrls(std::string base) : m_base(std::move(base)) {}

    const std::string& base() const { return m_base; }

    std::string songAudio(int songId, bool high) const;
    std::string albumArt(int albumId) const;
    std::string adAudio(int adId, bool high) const;
    std::string adImage(int adId) const;
    // Banner templates and the URLs inside banner documents carry the client's cache-bust marker.
    std::string bannerDocument(const std::string& slot) const;
    std::string bannerImage(int bannerId) const;
    std::string impression(int bannerId) const;
    std::string click(int bannerId) const;

private:
    std::string m_base;
};

} // namespace service
