/*
 * Serves the HTTP routes for media files, banner documents, impression counts and click-through
 * pages. Every route first lets applyFault answer in its place under the family's fault name.
 * Otherwise, file routes resolve an id through MediaStore and stream the file from disk, and
 * banner routes read the current catalogue snapshot and record impressions and clicks in the ad
 * ledger. The URLs inside banner documents are built from the address and plain port the request
 * arrived on.
 */
#include "service/media/MediaRoutes.h"

#include "service/common/AccessLog.h"
#include "service/common/ConnectionDropper.h"
#include "service/common/JsonText.h"
#include "service/media/MediaUrls.h"

#include <httplib.h>

#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace service {

namespace {

// Returns 0 unless the whole text is a number that fits an int, so an id too large for int is
// looked up as 0.
int parseId(const std::string& text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

void notFound(httplib::Response& response)
{
    response.status = 404;
    response.set_content("not found\n", "text/plain");
}

// By the file's own name: in library mode high quality is the listener's file in its own format.
const char* contentTypeOf(const std::string& path)
{
    // The extension is lowercased first, so "Song.MP3" is served as audio/mpeg; any extension not
    // listed falls back to application/octet-stream.
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::map<std::string, const char*> kTypes = {
        {".ogg", "audio/ogg"},   {".oga", "audio/ogg"},  {".opus", "audio/ogg"}, {".mp3", "audio/mpeg"},
        {".flac", "audio/flac"}, {".m4a", "audio/mp4"},  {".mp4", "audio/mp4"},  {".aac", "audio/aac"},
        {".wav", "audio/wav"},   {".wave", "audio/wav"}, {".png", "image/png"},
    };
    const auto type = kTypes.find(extension);
    return type == kTypes.end() ? "application/octet-stream" : type->second;
}

} // namespace

void MediaRoutes::registerIn(httplib::Server& server)
{
    // The first capture is the id in digits and the second picks the quality, so
    // /media/audio/12-lq.ogg asks for song 12 in low quality.
    server.Get(R"(/media/audio/(\d+)-(hq|lq)\.ogg)", [this](const auto& request, auto& response) {
        const bool high = request.matches[2] == "hq";
        serveFile(high ? MediaKind::SongAudioHigh : MediaKind::SongAudioLow, request.matches[1], request,
                  response, "audio");
    });
    server.Get(R"(/media/art/(\d+)\.png)", [this](const auto& request, auto& response) {
        serveFile(MediaKind::AlbumArt, request.matches[1], request, response, "art");
    });
    server.Get(R"(/media/ads/(\d+)-(hq|lq)\.ogg)", [this](const auto& request, auto& response) {
        const bool high = request.matches[2] == "hq";
        serveFile(high ? MediaKind::AdAudioHigh : MediaKind::AdAudioLow, request.matches[1], request,
                  response, "adAudio");
    });
    server.Get(R"(/media/ads/(\d+)\.png)", [this](const auto& request, auto& response) {
        serveFile(MediaKind::AdImage, request.matches[1], request, response, "adImage");
    });
    server.Get(R"(/media/banners/(\d+)\.png)", [this](const auto& request, auto& response) {
        serveFile(MediaKind::BannerImage, request.matches[1], request, response, "bannerImage");
    });
    server.Get(R"(/ads/banner/(splash|nowplaying))",
               [this](const auto& request, auto& response) { serveBannerDocument(request, response); });
    server.Get(R"(/ads/impression/(\d+))", [this](const auto& request, auto& response) {
        if (applyFault("impression", request, response))
            return;
        const int id = parseId(request.matches[1]);
        // Only banners in the current catalogue are counted; any other id gets 404 and leaves the
        // ledger alone.
        if (!m_context.catalogue.current()->banner(id))
            return notFound(response);
        m_context.adLedger.countImpression(id);
        response.set_content("counted\n", "text/plain");
    });
    server.Get(R"(/ads/click/(\d+))", [this](const auto& request, auto& response) {
        if (applyFault("click", request, response))
            return;
        // Kept in a local for as long as banner is used, since a rescan may replace the catalogue
        // meanwhile.
        const auto catalogue = m_context.catalogue.current();
        const Banner* banner = catalogue->banner(parseId(request.matches[1]));
        if (!banner)
            return notFound(response);
        m_context.adLedger.countClick(banner->id);
        response.set_content("<!DOCTYPE html><html><head><title>" + banner->company +
                                 "</title></head><body><h1>" + banner->headline + "</h1><p>" +
                                 banner->company +
                                 " thanks you for listening to Velmara.</p></body></html>\n",
                             "text/html");
    });
}

bool MediaRoutes::applyFault(const std::string& name, const httplib::Request& request,
                             httplib::Response& response) const
{
    // Every request of the family is logged under its name, and a request a fault took over is
    // logged again with the mark "fault".
    AccessLog::note(name, "");
    const auto fault = m_context.faults.take(name);
    // With no fault taken under this name, the request is answered normally.
    if (!fault)
        return false;
    switch (fault->kind) {
    case Fault::Kind::Delay:
        // A delay only holds the request back; returning false lets the normal answer follow.
        std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
        return false;
    case Fault::Kind::Code:
        // The fault's code becomes the HTTP status as it is, with a short text body.
        response.status = fault->code;
        response.set_content("refused\n", "text/plain");
        break;
    case Fault::Kind::Malformed:
        response.set_content("this is not what you asked for", "application/octet-stream");
        break;
    case Fault::Kind::EmptyPlaylist:
        response.set_content("", "application/octet-stream");
        break;
    case Fault::Kind::Result:
        response.set_content(json_text::write(fault->result), "application/json");
        break;
    case Fault::Kind::Drop:
        // The answer is left to ConnectionDropper, and the route writes nothing more.
        ConnectionDropper::drop(request);
        break;
    }
    AccessLog::note(name, "fault");
    return true;
}

void MediaRoutes::serveFile(MediaKind kind, const std::string& idText, const httplib::Request& request,
                            httplib::Response& response, const std::string& faultName) const
{
    if (applyFault(faultName, request, response))
        return;
    // MediaStore may make the file first, so this call can block until the encoding or drawing is
    // done; an unknown id or a failed make gives 404.
    const auto path = m_context.media.file(kind, parseId(idText));
    if (!path)
        return notFound(response);
    std::error_code ec;
    // Both the size and an open stream are needed before answering; if either fails, the answer is
    // 404 rather than an error status.
    const auto size = std::filesystem::file_size(*path, ec);
    // Held by shared_ptr so that the provider lambda, which httplib runs after serveFile returns,
    // keeps the stream open.
    auto in = std::make_shared<std::ifstream>(*path, std::ios::binary);
    if (ec || !*in)
        return notFound(response);
    // Read from disk as it is sent, so a large library file never sits whole in memory. The
    // status is left for httplib to set, so that a Range request gets 206 and its slice.
    response.set_content_provider(static_cast<std::size_t>(size), contentTypeOf(*path),
                                  [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      // Each call sends at most 64 KiB from the requested offset,
                                      // and httplib calls again for the rest; returning false when
                                      // nothing could be read ends the transfer.
                                      std::vector<char> chunk(std::min<std::size_t>(length, 64 * 1024));
                                      in->seekg(static_cast<std::streamoff>(offset));
                                      in->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                                      const auto got = in->gcount();
                                      return got > 0 &&
                                             sink.write(chunk.data(), static_cast<std::size_t>(got));
                                  });
}

void MediaRoutes::serveBannerDocument(const httplib::Request& request, httplib::Response& response) const
{
    if (applyFault("banner", request, response))
        return;
    const auto catalogue = m_context.catalogue.current();
    // The ledger picks the next banner id from the banner count; an id with no banner in this
    // catalogue gives 404.
    const int id = m_context.adLedger.nextBanner(static_cast<int>(catalogue->banners().size()));
    const Banner* banner = catalogue->banner(id);
    if (!banner)
        return notFound(response);
    // The port is read atomically because it is set once the listener is bound; local_addr is the
    // address the client reached, so the URLs point back there.
    const MediaUrls urls(request.local_addr, m_context.httpPort.load());
    Json::Value document(Json::objectValue);
    document["clickUrl"] = urls.click(banner->id);
    document["impressionUrl"] = urls.impression(banner->id);
    document["imageUrl"] = urls.bannerImage(banner->id);
    response.set_content("Velmara banner " + std::to_string(banner->id) + " for " + banner->company + "\n" +
                             json_text::write(document) + "\n",
                         "text/plain");
}

} // namespace service
