#pragma once

#include "protocol/HTTPHandler.h"
#include "protocol/ResultCodes.h"

#include <functional>
#include <json/value.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct Settings;

// One JSON-RPC call to the service: the request written compactly, enciphered when asked, POSTed,
// and the reply parsed. A client serves one call on one worker thread.
class JSONRPCClient
{
public:
    // Reads the members of an accepted call's "result" into the session and returns the operation's
    // result code, normally VELMARA_SUCCESS.
    using ResultReader = std::function<ResultCode(const Json::Value& result)>;

    explicit JSONRPCClient(const Settings& settings);
    virtual ~JSONRPCClient();

    JSONRPCClient(const JSONRPCClient&) = delete;
    JSONRPCClient& operator=(const JSONRPCClient&) = delete;

    // True when a reply arrived and parsed as JSON; hasError() then tells whether the service
    // refused the call. False when the call did not complete.
    bool execute(const std::string& url, const Json::Value& request, Json::Value& reply, bool encrypt);

    bool hasError() const { return m_bError; }

    // The text as an enciphered body (lower-case hex); nothing when the request key is unusable.
    std::optional<std::string> encryptPayload(std::string_view text) const;

    // The compact form: no spaces or line breaks, members in key order, one "\n" at the end.
    static std::string writeCompact(const Json::Value& value);

    // The pattern every service operation follows: execute, then VELMARA_ERROR_NETWORK when the call
    // did not complete, the reply's "code" (0 when it has none) when refused, else whatever read
    // returns for the reply's "result". A reply of the wrong shape (a member read as a type it does
    // not have) is as unusable as one that is not JSON: VELMARA_ERROR_NETWORK.
    static ResultCode callService(const Settings& settings, const std::string& url,
                                  const Json::Value& request, bool encrypt, const ResultReader& read);

    // The reply body as execute() reads it: false when it is not JSON; refused tells whether the
    // service refused the call.
    static bool parseReply(std::string_view body, Json::Value& reply, bool& refused);

    // What callService makes of a reply that parsed: the refusal's code, or what read returns.
    static ResultCode readResult(const Json::Value& reply, bool refused, const ResultReader& read);

private:
    static ResultCode refusalCode(const Json::Value& reply);

    HTTPHandler::Options m_httpOptions;
    std::string m_strRequestKey;
    std::unique_ptr<HTTPHandler> m_pHTTPHandler;
    std::string m_strRequest;
    std::string m_strReply;
    bool m_bError = false;
};
