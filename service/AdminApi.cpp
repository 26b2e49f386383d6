/*
 * Serves the loopback-only admin controls that tests and demos use to drive the service.
 * registerIn binds each path to a member handler through route. route logs the request, refuses
 * non-loopback peers with 403 and calls the handler. A handler reports failure by filling its
 * error argument, which route sends back as a 400 JSON body. Otherwise route sends the handler's
 * result as JSON. All handlers act on the shared ServiceContext: fault injection, switches,
 * tokens, logs, the ad ledger, the outbox, accounts, stations and the library rescanner.
 */
#include "service/AdminApi.h"

#include "service/common/AccessLog.h"
#include "service/common/JsonText.h"
#include "service/common/Loopback.h"
#include "service/library/LibraryRescanner.h"
#include "service/rpc/StationNames.h"

#include <httplib.h>

namespace service {

namespace {

Json::Value okResult()
{
    Json::Value result(Json::objectValue);
    result["stat"] = "ok";
    return result;
}

std::optional<Json::Value> objectBody(const httplib::Request& request, Json::Value& error)
{
    // Anything that is valid JSON but not an object, such as an array or a number, is refused just
    // like unparsable text.
    auto body = json_text::parse(request.body);
    if (!body || !body->isObject()) {
        error = "the body must be a JSON object";
        return std::nullopt;
    }
    return body;
}

// The body {"on": true|false} of the switches; nothing, with error, for any other.
std::optional<bool> switchBody(const httplib::Request& request, Json::Value& error)
{
    const auto body = objectBody(request, error);
    if (!body)
        return std::nullopt;
    if (!(*body)["on"].isBool()) {
        error = "\"on\" must be true or false";
        return std::nullopt;
    }
    return (*body)["on"].asBool();
}

} // namespace

void AdminApi::route(httplib::Server& server, bool post, const char* path, Handler handler)
{
    // path is kept by pointer in the closure, so it must outlive the server; registerIn passes
    // string literals.
    auto run = [this, handler, path](const httplib::Request& request, httplib::Response& response) {
        // The access is logged before the loopback check, so refused requests are logged as well.
        AccessLog::note(path, "");
        if (!loopback::isPeer(request.remote_addr)) {
            response.status = 403;
            response.set_content("{\"error\":\"admin is for loopback peers only\"}", "application/json");
            return;
        }
        Json::Value error;
        // The handler's return value is ignored once error is set; every handler returns an empty
        // value in that case.
        const Json::Value result = (this->*handler)(request, error);
        if (!error.isNull()) {
            Json::Value body(Json::objectValue);
            body["error"] = error;
            response.status = 400;
            response.set_content(json_text::write(body), "application/json");
            return;
        }
        // No status is set here, so success leaves the response at its default status.
        response.set_content(json_text::write(result), "application/json");
    };
    if (post)
        server.Post(path, run);
    else
        server.Get(path, run);
}

void AdminApi::registerIn(httplib::Server& server)
{
    route(server, true, "/admin/fault", &AdminApi::addFault);
    route(server, true, "/admin/clear-faults", &AdminApi::clearFaults);
    route(server, true, "/admin/maintenance", &AdminApi::setMaintenance);
    route(server, true, "/admin/expire-tokens", &AdminApi::expireTokens);
    route(server, true, "/admin/upgrade", &AdminApi::setUpgrade);
    route(server, false, "/admin/requests", &AdminApi::requests);
    route(server, true, "/admin/reset-requests", &AdminApi::resetRequests);
    route(server, false, "/admin/impressions", &AdminApi::impressions);
    route(server, false, "/admin/outbox", &AdminApi::outbox);
    // /admin/account is bound twice: GET reads an account and POST changes it.
    route(server, false, "/admin/account", &AdminApi::account);
    route(server, true, "/admin/account", &AdminApi::changeAccount);
    route(server, true, "/admin/fill-stations", &AdminApi::fillStations);
    route(server, true, "/admin/rescan", &AdminApi::rescan);
    route(server, true, "/admin/hold-scans", &AdminApi::holdScans);
}

Json::Value AdminApi::addFault(const httplib::Request& request, Json::Value& error)
{
    const auto body = objectBody(request, error);
    if (!body)
        return {};
    if (!(*body)["method"].isString()) {
        error = "\"method\" must be a string";
        return {};
    }
    Fault fault;
    // A missing or non-integer count, such as the string "3", falls back to a single use.
    fault.count = (*body)["count"].isInt() ? (*body)["count"].asInt() : 1;
    const Json::Value& reply = (*body)["reply"];
    // The fault kinds are checked in a fixed order: code, then delayMs, then reply, then result.
    // For example, a body with both "code": 1001 and "delayMs": 500 adds a Code fault.
    if ((*body)["code"].isInt()) {
        fault.kind = Fault::Kind::Code;
        fault.code = (*body)["code"].asInt();
    } else if ((*body)["delayMs"].isInt() && (*body)["delayMs"].asInt() >= 0) {
        fault.kind = Fault::Kind::Delay;
        // Delays are capped at two minutes, so a delayMs of 300000 becomes 120000. A negative
        // delayMs fails this test and falls through to the later kinds.
        fault.delayMs = std::min((*body)["delayMs"].asInt(), 120000);
    } else if (reply == "malformed") {
        fault.kind = Fault::Kind::Malformed;
    } else if (reply == "empty-playlist") {
        fault.kind = Fault::Kind::EmptyPlaylist;
    } else if (reply == "drop") {
        fault.kind = Fault::Kind::Drop;
    } else if (body->isMember("result")) {
        fault.kind = Fault::Kind::Result;
        fault.result = (*body)["result"];
    } else {
        error = "give \"code\", \"delayMs\", \"result\" (any JSON value, answered as the method's result) or "
                "\"reply\": \"malformed\", \"empty-playlist\" or \"drop\"";
        return {};
    }
    // count is checked only after a kind was chosen, so a body with no kind reports the kind
    // error, not the count error.
    if (fault.count < 1) {
        error = "\"count\" must be at least 1";
        return {};
    }
    m_context.faults.add((*body)["method"].asString(), fault);
    return okResult();
}

Json::Value AdminApi::clearFaults(const httplib::Request&, Json::Value&)
{
    m_context.faults.clear();
    return okResult();
}

Json::Value AdminApi::setMaintenance(const httplib::Request& request, Json::Value& error)
{
    const std::optional<bool> on = switchBody(request, error);
    if (!on)
        return {};
    m_context.switches.setMaintenance(*on);
    return okResult();
}

Json::Value AdminApi::expireTokens(const httplib::Request&, Json::Value&)
{
    m_context.tokens.expireAll();
    return okResult();
}

Json::Value AdminApi::setUpgrade(const httplib::Request& request, Json::Value& error)
{
    const auto body = objectBody(request, error);
    if (!body)
        return {};
    if (!(*body)["required"].isBool()) {
        error = "\"required\" must be true or false";
        return {};
    }
    // downloadUrl is optional; when it is absent or not a string, it is stored as an empty string.
    m_context.switches.setUpgrade({(*body)["required"].asBool(), (*body)["downloadUrl"].isString()
                                                                     ? (*body)["downloadUrl"].asString()
                                                                     : ""});
    return okResult();
}

Json::Value AdminApi::requests(const httplib::Request& request, Json::Value&)
{
    Json::Value texts(Json::arrayValue);
    for (const std::string& text : m_context.requestLog.texts(request.get_param_value("method")))
        texts.append(text);
    return texts;
}

Json::Value AdminApi::resetRequests(const httplib::Request&, Json::Value&)
{
    m_context.requestLog.clear();
    return okResult();
}

Json::Value AdminApi::impressions(const httplib::Request&, Json::Value&)
{
    Json::Value result(Json::objectValue);
    // The total is the sum of the per-banner impressions. Banner ids become string keys because
    // JSON object keys are strings.
    int total = 0;
    result["byBanner"] = Json::Value(Json::objectValue);
    for (const auto& [banner, count] : m_context.adLedger.impressions()) {
        result["byBanner"][std::to_string(banner)] = count;
        total += count;
    }
    result["total"] = total;
    result["clicks"] = Json::Value(Json::objectValue);
    for (const auto& [banner, count] : m_context.adLedger.clicks())
        result["clicks"][std::to_string(banner)] = count;
    return result;
}

Json::Value AdminApi::outbox(const httplib::Request&, Json::Value&)
{
    Json::Value mails(Json::arrayValue);
    for (const Outbox::Mail& mail : m_context.outbox.mails()) {
        Json::Value entry(Json::objectValue);
        entry["to"] = mail.to;
        entry["subject"] = mail.subject;
        mails.append(entry);
    }
    return mails;
}

Json::Value AdminApi::account(const httplib::Request& request, Json::Value& error)
{
    const auto account = m_context.accounts.findByUsername(request.get_param_value("username"));
    if (!account) {
        error = "no such account";
        return {};
    }
    const BookmarkCounts bookmarks = m_context.stations.bookmarks(account->id);
    Json::Value result(Json::objectValue);
    result["username"] = account->username;
    // The id is sent as a string, so a 64-bit id keeps every digit in readers that hold numbers as
    // doubles.
    result["userId"] = std::to_string(account->id);
    result["active"] = account->active;
    result["webSubscriber"] = account->webSubscriber;
    result["filterEnabled"] = account->filterEnabled;
    result["pinProtected"] = !account->pin.empty();
    result["devices"] = m_context.accounts.deviceCount(account->id);
    result["stations"] = m_context.stations.count(account->id);
    result["songBookmarks"] = bookmarks.songs;
    result["artistBookmarks"] = bookmarks.artists;
    return result;
}

Json::Value AdminApi::changeAccount(const httplib::Request& request, Json::Value& error)
{
    const auto body = objectBody(request, error);
    if (!body)
        return {};
    const Json::Value& username = (*body)["username"];
    const auto account =
        username.isString() ? m_context.accounts.findByUsername(username.asString()) : std::nullopt;
    if (!account) {
        error = "no such account";
        return {};
    }
    // Each absent or non-boolean field is skipped, so a body with neither field succeeds without
    // changing anything. The calls short-circuit: if setActive fails, webSubscriber is not tried,
    // and if setActive succeeds and setWebSubscriber fails, the active change stays.
    if (((*body)["active"].isBool() &&
         !m_context.accounts.setActive(account->id, (*body)["active"].asBool())) ||
        ((*body)["webSubscriber"].isBool() &&
         !m_context.accounts.setWebSubscriber(account->id, (*body)["webSubscriber"].asBool()))) {
        error = "the database refused the change";
        return {};
    }
    return okResult();
}

Json::Value AdminApi::fillStations(const httplib::Request& request, Json::Value& error)
{
    const auto body = objectBody(request, error);
    if (!body)
        return {};
    const Json::Value& username = (*body)["username"];
    const auto account =
        username.isString() ? m_context.accounts.findByUsername(username.asString()) : std::nullopt;
    // A missing or non-integer count becomes 0, which the range check below refuses.
    const int count = (*body)["count"].isInt() ? (*body)["count"].asInt() : 0;
    if (!account || count < 1 || count > 500) {
        error = "give an existing \"username\" and a \"count\" from 1 to 500";
        return {};
    }
    // Seeds repeat once the artists run out; only these stations can share a seed.
    const auto catalogue = m_context.catalogue.current();
    const auto& artists = catalogue->artists();
    if (artists.empty()) {
        error = "the catalogue holds no artists";
        return {};
    }
    for (int i = 0; i < count; ++i) {
        // Artists are taken in turn: with 3 artists and a count of 5, the stations use artists 1,
        // 2, 3, 1, 2 and are named with the suffixes 1 to 5. The suffix keeps names distinct when
        // an artist repeats.
        const Artist& artist = artists[static_cast<std::size_t>(i) % artists.size()];
        if (!m_context.stations.create(account->id,
                                       StationNames::forArtist(artist.name) + " " + std::to_string(i + 1),
                                       SeedKind::Artist, artist.id, false)) {
            // Stations created before the refusal stay in place; the message names the failing
            // station by its 1-based number.
            error = "the database refused station " + std::to_string(i + 1);
            return {};
        }
    }
    Json::Value result = okResult();
    // The count is the account's total, which includes any stations it already had.
    result["stations"] = m_context.stations.count(account->id);
    return result;
}

Json::Value AdminApi::rescan(const httplib::Request&, Json::Value& error)
{
    // The rescanner is absent unless the service was started with a library.
    if (!m_context.rescanner) {
        error = "the service plays no library (start it with --library)";
        return {};
    }
    // This blocks the request's handler thread until the rescan has taken effect or the service
    // stops.
    if (!m_context.rescanner->rescanAndWait()) {
        error = "the service stopped before the rescan ended";
        return {};
    }
    Json::Value result = okResult();
    // The song count is read from the catalogue in force after the rescan.
    result["songs"] = static_cast<Json::UInt64>(m_context.catalogue.current()->songs().size());
    return result;
}

Json::Value AdminApi::holdScans(const httplib::Request& request, Json::Value& error)
{
    const std::optional<bool> on = switchBody(request, error);
    if (!on)
        return {};
    m_context.switches.holdScans(*on);
    return okResult();
}

} // namespace service
