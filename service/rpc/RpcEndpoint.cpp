/*
 * Carries each RPC request from the HTTP handler to a registered method. handle checks the scheme,
 * obtains the request text, records it and applies any pending fault, then dispatch checks
 * maintenance, the HTTP verb, the JSON body and its required members before authorise checks the
 * token. Every reply is written by answer and noted in the access log.
 */
#include "service/rpc/RpcEndpoint.h"

#include "protocol/PayloadCodec.h"
#include "service/common/AccessLog.h"
#include "service/common/ConnectionDropper.h"
#include "service/common/JsonText.h"
#include "service/media/MediaUrls.h"
#include "service/rpc/ServiceCodes.h"

#include <httplib.h>

#include <thread>
#include <utility>

namespace service {

namespace {

bool hasType(const Json::Value& value, MemberType type)
{
    switch (type) {
    case MemberType::String:
        return value.isString();
    case MemberType::Bool:
        return value.isBool();
    case MemberType::Int:
        // isInt is used, so an integer outside the int range fails the check even where the method
        // reads it with asInt64.
        return value.isInt();
    }
    return false;
}

void answer(httplib::Response& response, const std::string& method, const RpcReply& reply)
{
    Json::Value body(Json::objectValue);
    if (reply.accepted) {
        body["stat"] = "ok";
        body["result"] = reply.result;
    } else {
        body["stat"] = "fail";
        body["code"] = reply.code;
    }
    response.status = 200;
    response.set_content(json_text::write(body), "application/json");
    AccessLog::note(method, reply.accepted ? "ok" : std::to_string(reply.code));
}

// The text of an enciphered body ends in the space padding; the request as the client wrote it
// ends before that.
std::string withoutPadding(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

} // namespace

void RpcEndpoint::handle(const httplib::Request& request, httplib::Response& response,
                         Scheme arrivedOver) const
{
    const std::string method = request.get_param_value("method");
    const RpcMethod* entry = m_methods.find(method);
    // Refused before anything else: a client that sends a method over the wrong scheme must fail
    // every test, not pass them because the service took it anyway.
    if (entry && entry->scheme != arrivedOver) {
        answer(response, method, RpcReply::failure(kCodeWrongScheme));
        return;
    }
    // A known method sent in the clear uses the raw body; any other, including an unknown method,
    // is deciphered with the request key, and a body that does not decipher leaves text empty so
    // dispatch answers kCodeMalformedBody.
    std::optional<std::string> text;
    if (entry && !entry->enciphered)
        text = request.body;
    else if (const auto plain = decipherPayloadHex(request.body, m_context.partner.requestKey))
        text = withoutPadding(*plain);
    // Recorded before faults and checks, so even refused calls appear in the request log.
    if (text && !method.empty())
        m_context.requestLog.record(method, *text);

    const std::string mediaBase = MediaUrls(request.local_addr, m_context.httpPort.load()).base();
    // A Delay only sleeps and then lets the call run as usual; every other kind answers in place
    // of the method.
    if (const auto fault = m_context.faults.take(method)) {
        switch (fault->kind) {
        case Fault::Kind::Delay:
            std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
            break;
        case Fault::Kind::Code:
            answer(response, method, RpcReply::failure(fault->code));
            return;
        case Fault::Kind::Malformed:
            // Unparsable text with an HTML type, noted in the access log as malformed.
            response.set_content("<html><body>Velmara is having a moment {", "text/html");
            AccessLog::note(method, "malformed");
            return;
        case Fault::Kind::EmptyPlaylist: {
            Json::Value result(Json::objectValue);
            result["items"] = Json::Value(Json::arrayValue);
            answer(response, method, RpcReply::success(result));
            return;
        }
        case Fault::Kind::Result:
            answer(response, method, RpcReply::success(fault->result));
            return;
        case Fault::Kind::Drop:
            ConnectionDropper::drop(request);
            AccessLog::note(method, "dropped");
            return;
        }
    }
    answer(response, method, dispatch(request, entry, method, text, mediaBase));
}

RpcReply RpcEndpoint::dispatch(const httplib::Request& request, const RpcMethod* entry,
                               const std::string& method, const std::optional<std::string>& text,
                               const std::string& mediaBase) const
{
    // Checked before the method is looked up, so during maintenance even unknown methods get
    // ERROR_MAINTENANCE_MODE; only mobile.checkForUpgrade still runs.
    if (m_context.switches.maintenance() && method != "mobile.checkForUpgrade")
        return RpcReply::failure(ERROR_MAINTENANCE_MODE);
    if (!entry)
        return RpcReply::failure(kCodeUnknownMethod);
    if (request.method != "POST" || !text)
        return RpcReply::failure(kCodeMalformedBody);

    RpcCall call;
    call.method = method;
    call.mediaBase = mediaBase;
    // A method with no token and no members skips parsing, so its body stays null and may be
    // anything.
    if (entry->credential != Credential::None || !entry->members.empty()) {
        auto body = json_text::parse(*text);
        if (!body || !body->isObject())
            return RpcReply::failure(kCodeMalformedBody);
        call.body = std::move(*body);
    }

    // A copy, so the added token and syncTime rules never change the shared table entry.
    std::vector<MemberRule> members = entry->members;
    if (entry->credential == Credential::Partner)
        members.push_back({"partnerAuthToken", MemberType::String});
    if (entry->credential == Credential::User)
        members.push_back({"userAuthToken", MemberType::String});
    if (entry->enciphered)
        members.push_back({"syncTime", MemberType::Int});
    // std::as_const picks the const operator[], which returns a null value for a missing name
    // instead of adding the member to the body.
    for (const MemberRule& member : members)
        if (!hasType(std::as_const(call.body)[member.name], member.type))
            return RpcReply::failure(kCodeInvalidMember);

    if (const int refusal = authorise(*entry, request, call))
        return RpcReply::failure(refusal);
    return entry->run(call);
}

int RpcEndpoint::authorise(const RpcMethod& method, const httplib::Request& request, RpcCall& call) const
{
    if (method.credential == Credential::None)
        return 0;
    const bool partner = method.credential == Credential::Partner;
    const std::string token = call.text(partner ? "partnerAuthToken" : "userAuthToken");
    // The token travels twice, in the body and as auth_token; both must name the same grant.
    if (request.get_param_value("auth_token") != token || request.get_param_value("partner_id") != kPartnerId)
        return ERROR_INVALID_AUTH_TOKEN;
    // The grant must be of the kind the method needs, so a partner token is refused where a user
    // token is required.
    const auto grant = m_context.tokens.check(token, partner ? TokenKind::Partner : TokenKind::User);
    if (!grant)
        return ERROR_INVALID_AUTH_TOKEN;
    if (partner)
        return 0;
    // The user_id parameter must match the account the token was issued to.
    if (request.get_param_value("user_id") != std::to_string(grant->accountId))
        return ERROR_INVALID_AUTH_TOKEN;
    call.account = m_context.accounts.findById(grant->accountId);
    if (!call.account)
        return ERROR_INVALID_AUTH_TOKEN;
    // A token of an account made inactive after issue is refused here with its own code.
    if (!call.account->active)
        return ERROR_ACCOUNT_NOT_ACTIVE;
    return 0;
}

} // namespace service
