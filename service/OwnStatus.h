#pragma once

#include "service/catalogue/CatalogueHolder.h"

#include <json/value.h>

#include <string>
#include <vector>

namespace httplib {
class Server;
} // namespace httplib

namespace service {

class LibraryRescanner;
class SongAnalyser;

// GET /own/status on the plain listener of the user's own service, for the client to show what the
// service is doing with the listener's music:
//   {"stat":"ok", "scanning":bool, "songsRead":N, "songs":M, "source":"library"|"invented",
//    "folders":[{"path":P, "state":"ok"|"missing"|"unreadable"}], "analysisLeft":K}
// songsRead counts the files the running scan has read (0 when none runs); songs is the size of the
// catalogue in force when it is the library's, else 0. Answered only to a loopback peer that names
// the service by a loopback Host (127.0.0.1, ::1 or localhost), else 403, so a web page that reaches
// the port through a name of its own reads nothing.
class OwnStatus
{
public:
    // analyser may be null (no analysis threads).
    OwnStatus(const CatalogueHolder& catalogue, const LibraryRescanner& rescanner,
              const SongAnalyser* analyser, const std::vector<std::string>& folders)
        : m_catalogue(catalogue), m_rescanner(rescanner), m_analyser(analyser), m_folders(folders)
    {
    }

    void registerIn(httplib::Server& server) const;
    Json::Value status() const;

private:
    const CatalogueHolder& m_catalogue;
    const LibraryRescanner& m_rescanner;
    const SongAnalyser* m_analyser;
    const std::vector<std::string>& m_folders;
};

} // namespace service
