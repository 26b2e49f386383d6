#pragma once

#include "service/rpc/PartnerConfig.h"
#include "tests/support/ServiceProcess.h"

#include <json/value.h>
#include <json/writer.h>

#include <optional>
#include <string>
#include <vector>

namespace service::testing {

struct Reply
{
    bool delivered = false; // an HTTP answer arrived
    int status = 0;
    std::string body;
    Json::Value json; // null when the body is not JSON

    bool ok() const { return json.isObject() && json["stat"] == "ok"; }
    int code() const { return json.isObject() && json["code"].isInt() ? json["code"].asInt() : 0; }
    const Json::Value& result() const { return json["result"]; }
};

// Every method of the service and whether the handset client sends it over https, written here
// from the protocol's description rather than read from the service, so that tests check the
// service's own table against it.
struct MethodScheme
{
    const char* method;
    bool secure;
};
extern const std::vector<MethodScheme> kMethodSchemes;

struct UserSession
{
    std::string username;
    std::string userId;
    std::string userAuthToken;
};

// A small client of the service built from the project's cipher: what the handset client does,
// without its session logic, so each method can be called on its own.
class ServiceClient
{
public:
    explicit ServiceClient(const velmara::testing::ServiceProcess& service);

    static PartnerConfig partnerConfig();

    // Enciphered with the request key unless plain; query values only when not empty.
    Reply call(const std::string& method, const Json::Value& request, const std::string& authToken = "",
               const std::string& partnerId = "", const std::string& userId = "", bool secure = false,
               bool plain = false) const;
    // Any body, as it stands, to /services/json/.
    Reply post(const std::string& pathAndQuery, const std::string& body, bool secure = false) const;
    Reply get(const std::string& pathAndQuery, const std::string& range = "") const;

    // Partner login over HTTPS; keeps the partner id and token.
    Reply partnerLogin();
    // A call with "partnerAuthToken" and "syncTime" added, over the method's scheme.
    Reply partnerCall(const std::string& method, Json::Value request) const;
    // A call with "userAuthToken" and "syncTime" added, as the given user, over the method's scheme.
    Reply userCall(const UserSession& user, const std::string& method, Json::Value request) const;
    // Whether kMethodSchemes sends the method over https.
    static bool isSecure(const std::string& method);

    Json::Value accountRequest(const std::string& username, const std::string& password) const;
    // Creates an account with valid values (partner login first if needed); nothing on refusal.
    std::optional<UserSession> createUser(const std::string& username,
                                          const std::string& password = "secret1");
    std::optional<UserSession> login(const std::string& username, const std::string& password,
                                     const std::string& deviceId = "dev-test");
    static UserSession sessionFrom(const Reply& reply);

    Json::Value admin(const std::string& path, const Json::Value& body = Json::Value()) const;
    Json::Value adminGet(const std::string& pathAndQuery) const;

    const std::string& partnerId() const { return m_partnerId; }
    const std::string& partnerToken() const { return m_partnerToken; }

    static std::string uniqueEmail(const std::string& stem);

private:
    const velmara::testing::ServiceProcess& m_service;
    PartnerConfig m_partner;
    std::string m_partnerId;
    std::string m_partnerToken;
};

} // namespace service::testing
