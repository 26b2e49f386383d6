// A JSON-RPC reply body of any content, as the client reads it: parsed, judged accepted or refused,
// and its "result" handed to a reader that reads members the way the session's readers do. A member
// of the wrong type may only end the call as a network failure.
#include "protocol/JSONRPCClient.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

ResultCode readLikeTheSession(const Json::Value& result)
{
    std::size_t total = result["name"].asString().size();
    total += static_cast<std::size_t>(result["count"].asInt()) + (result["flag"].asBool() ? 1 : 0);
    const Json::Value& list = result["items"];
    if (list.isArray()) {
        for (const Json::Value& entry : list)
            total += entry["text"].asString().size();
    }
    return total == 0 ? VELMARA_SUCCESS : VELMARA_ERROR_MISSING_DATA;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Json::Value reply;
    bool refused = false;
    if (JSONRPCClient::parseReply(std::string_view(reinterpret_cast<const char*>(data), size), reply,
                                  refused))
        JSONRPCClient::readResult(reply, refused, readLikeTheSession);
    return 0;
}
