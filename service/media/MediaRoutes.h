#pragma once

#include "service/catalogue/CatalogueHolder.h"
#include "service/common/FaultInjector.h"
#include "service/media/MediaStore.h"
#include "service/store/AdLedger.h"

#include <atomic>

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
    // What the routes use of the running service, which outlives them.
    struct Context
    {
        const CatalogueHolder& catalogue;
        MediaStore& media;
        AdLedger& adLedger;
        FaultInjector& faults;
        const std::atomic<int>& httpPort; // known once the plain listener is bound
    };

    explicit MediaRoutes(Context context) : m_context(context) {}

    void registerIn(httplib::Server& server);

private:
    // True when a fault took over the answer.
    bool applyFault(const std::string& name, const httplib::Request& request,
                    httplib::Response& response) const;
    void serveFile(MediaKind kind, const std::string& idText, const httplib::Request& request,
                   httplib::Response& response, const std::string& faultName) const;
    void serveBannerDocument(const httplib::Request& request, httplib::Response& response) const;

    Context m_context;
};

} // namespace service
