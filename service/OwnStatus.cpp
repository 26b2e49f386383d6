/*
 * Builds a JSON report of the library scan, the catalogue in force, the music folders and the
 * analysis backlog, and serves it on GET /own/status to loopback callers only.
 */
#include "service/OwnStatus.h"

#include "service/common/AccessLog.h"
#include "service/common/JsonText.h"
#include "service/common/Loopback.h"
#include "service/library/LibraryRescanner.h"
#include "service/library/LibraryScanner.h"
#include "service/library/SongAnalyser.h"

#include <httplib.h>

namespace service {

Json::Value OwnStatus::status() const
{
    const auto catalogue = m_catalogue.current();
    Json::Value result(Json::objectValue);
    result["stat"] = "ok";
    result["scanning"] = m_rescanner.busy();
    result["songsRead"] = static_cast<Json::UInt64>(m_rescanner.filesRead());
    // The invented catalogue counts as no songs, so a client sees 0 until a library catalogue is
    // in force.
    result["songs"] = static_cast<Json::UInt64>(catalogue->isLibrary() ? catalogue->songs().size() : 0);
    result["source"] = catalogue->isLibrary() ? "library" : "invented";
    Json::Value folders(Json::arrayValue);
    for (const std::string& path : m_folders) {
        Json::Value folder(Json::objectValue);
        folder["path"] = path;
        folder["state"] = LibraryScanner::nameOf(LibraryScanner::stateOf(path));
        folders.append(folder);
    }
    result["folders"] = folders;
    // Without analysis threads there is no analyser, and the backlog reads 0.
    result["analysisLeft"] = static_cast<Json::UInt64>(m_analyser ? m_analyser->left() : 0);
    return result;
}

void OwnStatus::registerIn(httplib::Server& server) const
{
    server.Get("/own/status", [this](const httplib::Request& request, httplib::Response& response) {
        // The note is made before the check, so refused requests are logged too.
        AccessLog::note("/own/status", "");
        if (!loopback::isPeer(request.remote_addr) || !loopback::isHost(request.get_header_value("Host"))) {
            response.status = 403;
            response.set_content("{\"stat\":\"fail\",\"error\":\"for this machine's loopback only\"}",
                                 "application/json");
            return;
        }
        // no-store keeps a browser or proxy from answering a later poll with a stale status.
        response.set_header("Cache-Control", "no-store");
        response.set_content(json_text::write(status()), "application/json");
    });
}

} // namespace service
