#pragma once

#include "service/rpc/ServiceContext.h"

#include <json/value.h>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace service {

// The test and demo controls under /admin/ on the plain listener; refused (403) unless the peer is
// a loopback address.
//   POST /admin/fault           {"method": M, "code": C | "reply": "malformed"|"empty-playlist"|"drop"
//                                | "result": R (answered as the method's result) | "delayMs": D,
//                                "count": N}
//   POST /admin/clear-faults
//   POST /admin/maintenance     {"on": true|false}
//   POST /admin/expire-tokens
//   POST /admin/upgrade         {"required": true|false, "downloadUrl": U}
//   GET  /admin/requests?method=M      the request texts received for M, oldest first
//   POST /admin/reset-requests
//   GET  /admin/impressions            {"total": n, "byBanner": {...}, "clicks": {...}}
//   GET  /admin/outbox                 [{"to": ..., "subject": ...}]
//   GET  /admin/account?username=E     what the service keeps about an account
//   POST /admin/account         {"username": E, "active": bool, "webSubscriber": bool}
//   POST /admin/fill-stations   {"username": E, "count": N}  adds N artist stations, past the limit too
//   POST /admin/rescan                 library mode: answers once a rescan begun after it is in force,
//                                      {"stat": "ok", "songs": n}
//   POST /admin/hold-scans      {"on": true|false}  while on, a library scan waits after each file it
//                                      reads; off lets it go on (so does a stop)
class AdminApi
{
public:
    explicit AdminApi(ServiceContext& context) : m_context(context) {}

    void registerIn(httplib::Server& server);

private:
    using Handler = Json::Value (AdminApi::*)(const httplib::Request&, Json::Value&);
    void route(httplib::Server& server, bool post, const char* path, Handler handler);

    Json::Value addFault(const httplib::Request& request, Json::Value& error);
    Json::Value clearFaults(const httplib::Request& request, Json::Value& error);
    Json::Value setMaintenance(const httplib::Request& request, Json::Value& error);
    Json::Value expireTokens(const httplib::Request& request, Json::Value& error);
    Json::Value setUpgrade(const httplib::Request& request, Json::Value& error);
    Json::Value requests(const httplib::Request& request, Json::Value& error);
    Json::Value resetRequests(const httplib::Request& request, Json::Value& error);
    Json::Value impressions(const httplib::Request& request, Json::Value& error);
    Json::Value outbox(const httplib::Request& request, Json::Value& error);
    Json::Value account(const httplib::Request& request, Json::Value& error);
    Json::Value changeAccount(const httplib::Request& request, Json::Value& error);
    Json::Value fillStations(const httplib::Request& request, Json::Value& error);
    Json::Value rescan(const httplib::Request& request, Json::Value& error);
    Json::Value holdScans(const httplib::Request& request, Json::Value& error);

    ServiceContext& m_context;
};

} // namespace service
