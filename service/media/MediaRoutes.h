#pragma once

#include "service/rpc/ServiceContext.h"

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace service {

// Audio, album art, ad pictures, banner documents and images, impressions and click-throughs.
// Each family can be made to fail through the admin interface under a name of its own
// ("audio", "art", "adAudio", "adImage", "banner", "bannerImage", "impression", "click"); a fault
// code is then the HTTP status.
class MediaRoutes
{
public:
    explicit MediaRoutes(ServiceContext& context) : m_context(context) {}

    void registerIn(httplib::Server& server);

private:
    // True when a fault took over the answer.
    bool applyFault(const std::string& name, const httplib::Request& request,
                    httplib::Response& response) const;
    void serveFile(MediaKind kind, const std::string& idText, const httplib::Request& request,
                   httplib::Response& response, const std::string& faultName) const;
    void serveBannerDocument(const httplib::Request& request, httplib::Response& response) const;

    ServiceContext& m_context;
};

} // namespace service
