/*
 * Drives the service as the handset client would, for tests. Each request is built as JSON,
 * written compactly, enciphered with the partner request key unless sent plain, and posted over
 * http or https to /services/json/ with its credentials in the query. partnerLogin has to succeed
 * before partnerCall or userCall, because it stores the partner id and token those calls add.
 * createUser and login run it themselves when no token is held yet. Every answer, or the lack of
 * one, is folded into a Reply, while the admin helpers post or get plain JSON on the http port.
 */
#include "service/tests/support/ServiceClient.h"

#include "base/BuildPaths.h"

#include "protocol/PayloadCodec.h"
#include "service/common/JsonText.h"

#include <httplib.h>
#include <json/writer.h>

#include <atomic>
#include <ctime>
#include <stdexcept>

namespace service::testing {

namespace {

std::string compact(const Json::Value& value)
{
    // The client's own serialisation: compact, members in key order, one line break.
    Json::StreamWriterBuilder builder;
    // An empty indentation makes jsoncpp write the whole value on one line, so call and admin send
    // it as a single line of text.
    builder["indentation"] = "";
    return Json::writeString(builder, value) + "\n";
}

// With no result the Reply stays undelivered, with status 0 and a null json. A body that does not
// parse keeps its status and text but leaves json null, so ok() reads false.
Reply toReply(const httplib::Result& result)
{
    Reply reply;
    if (!result)
        return reply;
    reply.delivered = true;
    reply.status = result->status;
    reply.body = result->body;
    if (auto parsed = json_text::parse(result->body))
        reply.json = *parsed;
    return reply;
}

std::string escape(const std::string& value)
{
    // Query values go through httplib's own percent-encoding, so tokens and ids that hold reserved
    // characters survive the query string.
    return httplib::detail::encode_query_param(value);
}

} // namespace

// isSecure reads this table by a linear scan. Only the login, device and account methods and
// station.getPlaylist are sent over https.
const std::vector<MethodScheme> kMethodSchemes = {
    {"mobile.checkForUpgrade", false},
    {"auth.partnerLogin", true},
    {"device.getDeviceInfo", true},
    {"auth.userLogin", true},
    {"user.createUser", true},
    {"user.associateDevice", true},
    {"device.disassociateDevice", true},
    {"user.emailPassword", true},
    {"user.getStationList", false},
    {"station.getPlaylist", true},
    {"station.createStation", false},
    {"station.renameStation", false},
    {"station.deleteStation", false},
    {"music.search", false},
    {"station.addFeedback", false},
    {"track.explainTrack", false},
    {"bookmark.addSongBookmark", false},
    {"bookmark.addArtistBookmark", false},
    {"ad.getAdMetadata", false},
    {"user.getExplicitContentFilter", false},
    {"user.isExplicitContentFilterPINProtected", false},
    {"user.setExplicitContentFilter", false},
    {"user.setExplicitPIN", false},
    {"user.emailExplicitPINRescue", false},
};

// The first entry whose name matches wins. A method not in the table reads as false, so it goes
// over plain http, for example an unknown "x.y".
bool ServiceClient::isSecure(const std::string& method)
{
    for (const MethodScheme& entry : kMethodSchemes)
        if (method == entry.method)
            return entry.secure;
    return false;
}

// The partner configuration is loaded at construction, so a missing or broken partner.conf throws
// before any call. The service is held by reference and has to outlive the client.
ServiceClient::ServiceClient(const velmara::testing::ServiceProcess& service)
    : m_service(service), m_partner(partnerConfig())
{
}

PartnerConfig ServiceClient::partnerConfig()
{
    std::string error;
    // load fills error when it fails, and that message becomes the text of the runtime_error.
    const auto config = PartnerConfig::load(buildResourceDir() + "/partner.conf", error);
    if (!config)
        throw std::runtime_error(error);
    return *config;
}

// A new client is made for each request, so no connection is kept between calls. The https branch
// verifies the server against the service's CA file. Both branches allow a 30 second read and send
// text/plain.
Reply ServiceClient::post(const std::string& pathAndQuery, const std::string& body, bool secure) const
{
    if (secure) {
        httplib::SSLClient client(m_service.host(), m_service.httpsPort());
        client.set_ca_cert_path(m_service.caFile().c_str());
        client.enable_server_certificate_verification(true);
        client.set_read_timeout(30);
        return toReply(client.Post(pathAndQuery.c_str(), body, "text/plain"));
    }
    httplib::Client client(m_service.host(), m_service.httpPort());
    client.set_read_timeout(30);
    return toReply(client.Post(pathAndQuery.c_str(), body, "text/plain"));
}

// GET is only made over http. The Range header is added only when range is not empty, so an empty
// string asks for the whole body.
Reply ServiceClient::get(const std::string& pathAndQuery, const std::string& range) const
{
    httplib::Client client(m_service.host(), m_service.httpPort());
    client.set_read_timeout(30);
    httplib::Headers headers;
    if (!range.empty())
        headers.emplace("Range", range);
    return toReply(client.Get(pathAndQuery.c_str(), headers));
}

Reply ServiceClient::call(const std::string& method, const Json::Value& request, const std::string& authToken,
                          const std::string& partnerId, const std::string& userId, bool secure,
                          bool plain) const
{
    // The method name goes into the query as it stands. Only the credential values are escaped,
    // and each is left out when empty.
    std::string path = "/services/json/?method=" + method;
    if (!authToken.empty())
        path += "&auth_token=" + escape(authToken);
    if (!partnerId.empty())
        path += "&partner_id=" + escape(partnerId);
    if (!userId.empty())
        path += "&user_id=" + escape(userId);
    const std::string text = compact(request);
    // When plain, the compact JSON is posted as it is; otherwise encipherPayloadHex turns it into
    // hex with the partner request key.
    return post(path, plain ? text : encipherPayloadHex(text, m_partner.requestKey), secure);
}

Reply ServiceClient::partnerLogin()
{
    Json::Value request(Json::objectValue);
    request["username"] = m_partner.username;
    request["password"] = m_partner.password;
    request["version"] = "4";
    request["deviceModel"] = "DUVAVAV_OVIRU9Z";
    // Partner login carries no credentials in the query, goes over https and is sent unenciphered
    // (plain).
    Reply reply = call("auth.partnerLogin", request, "", "", "", true, true);
    // The id and token are replaced only on success, so a failed login leaves the values from any
    // earlier one in place.
    if (reply.ok()) {
        m_partnerId = reply.result()["partnerId"].asString();
        m_partnerToken = reply.result()["partnerAuthToken"].asString();
    }
    return reply;
}

Reply ServiceClient::partnerCall(const std::string& method, Json::Value request) const
{
    request["partnerAuthToken"] = m_partnerToken;
    // syncTime is the local clock in whole seconds, narrowed to int.
    request["syncTime"] = static_cast<int>(std::time(nullptr));
    // The partner token travels both in the body and as auth_token. The scheme comes from
    // kMethodSchemes, not from the caller.
    return call(method, request, m_partnerToken, m_partnerId, "", isSecure(method));
}

Reply ServiceClient::userCall(const UserSession& user, const std::string& method, Json::Value request) const
{
    request["userAuthToken"] = user.userAuthToken;
    request["syncTime"] = static_cast<int>(std::time(nullptr));
    // The partner id is the one stored by partnerLogin. Without a login it is empty and partner_id
    // is left out of the query.
    return call(method, request, user.userAuthToken, m_partnerId, user.userId, isSecure(method));
}

Json::Value ServiceClient::accountRequest(const std::string& username, const std::string& password) const
{
    Json::Value request(Json::objectValue);
    request["username"] = username;
    request["password"] = password;
    request["emailOptIn"] = false;
    request["gender"] = "female";
    request["accountType"] = "registered";
    request["registeredType"] = "user";
    request["countryCode"] = "US";
    request["birthYear"] = 1985;
    request["zipCode"] = "94110";
    return request;
}

UserSession ServiceClient::sessionFrom(const Reply& reply)
{
    // The members are read from the reply's result. A missing member reads as an empty string, so
    // a refused reply gives an empty session.
    return {reply.result()["username"].asString(), reply.result()["userId"].asString(),
            reply.result()["userAuthToken"].asString()};
}

std::optional<UserSession> ServiceClient::createUser(const std::string& username, const std::string& password)
{
    // Partner login runs only when no token is held, and a failed one ends the call with nothing.
    if (m_partnerToken.empty() && !partnerLogin().ok())
        return std::nullopt;
    const Reply reply = partnerCall("user.createUser", accountRequest(username, password));
    if (!reply.ok())
        return std::nullopt;
    return sessionFrom(reply);
}

std::optional<UserSession> ServiceClient::login(const std::string& username, const std::string& password,
                                                const std::string& deviceId)
{
    if (m_partnerToken.empty() && !partnerLogin().ok())
        return std::nullopt;
    Json::Value request(Json::objectValue);
    request["loginType"] = "user";
    request["username"] = username;
    request["password"] = password;
    request["deviceId"] = deviceId;
    const Reply reply = partnerCall("auth.userLogin", request);
    if (!reply.ok())
        return std::nullopt;
    return sessionFrom(reply);
}

Json::Value ServiceClient::admin(const std::string& path, const Json::Value& body) const
{
    httplib::Client client(m_service.host(), m_service.httpPort());
    // A null body is sent as "{}". Admin requests are neither enciphered nor given a read timeout.
    const auto result = client.Post(path.c_str(), body.isNull() ? "{}" : compact(body), "application/json");
    if (!result)
        return Json::Value();
    // A failed connection or a body that is not JSON both give a null value, so callers cannot
    // tell the two apart.
    return json_text::parse(result->body).value_or(Json::Value());
}

Json::Value ServiceClient::adminGet(const std::string& pathAndQuery) const
{
    httplib::Client client(m_service.host(), m_service.httpPort());
    const auto result = client.Get(pathAndQuery.c_str());
    if (!result)
        return Json::Value();
    return json_text::parse(result->body).value_or(Json::Value());
}

std::string ServiceClient::uniqueEmail(const std::string& stem)
{
    static std::atomic<int> counter{0};
    return stem + "-" + std::to_string(++counter) + "-" + std::to_string(std::time(nullptr)) +
           "@test.example";
}

} // namespace service::testing
