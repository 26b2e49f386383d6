#pragma once

#include "service/store/AccountStore.h"

#include <json/value.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace service {

// One accepted call as a method sees it: the request object, already checked against the
// method's members, and the signed-in account for user methods.
struct RpcCall
{
    std::string method;
    Json::Value body;
    std::optional<Account> account;
    std::string mediaBase; // "http://host:port" of this service's plain listener

    std::string text(const char* name) const { return body[name].asString(); }
    bool flag(const char* name) const { return body[name].asBool(); }
    std::int64_t number(const char* name) const { return body[name].asInt64(); }
    bool has(const char* name) const { return body.isMember(name); }
};

struct RpcReply
{
    bool accepted = false;
    int code = 0;
    Json::Value result{Json::objectValue};

    static RpcReply success(Json::Value result = Json::Value(Json::objectValue))
    {
        return {true, 0, std::move(result)};
    }
    static RpcReply failure(int code) { return {false, code, Json::Value(Json::objectValue)}; }
};

enum class MemberType
{
    String,
    Bool,
    Int,
};

struct MemberRule
{
    const char* name;
    MemberType type;
};

// Which token a method needs; the endpoint checks it before the method runs.
enum class Credential
{
    None,
    Partner, // "partnerAuthToken", quoted again as auth_token with partner_id
    User,    // "userAuthToken", quoted again as auth_token with partner_id and user_id
};

// The listener a method is served on; the same method on the other one is refused.
enum class Scheme
{
    Http,
    Https,
};

struct RpcMethod
{
    std::string name;
    Scheme scheme;
    bool enciphered = true;
    Credential credential = Credential::User;
    std::vector<MemberRule> members; // required; optional ones are checked by the method itself
    std::function<RpcReply(const RpcCall&)> run;
};

} // namespace service
