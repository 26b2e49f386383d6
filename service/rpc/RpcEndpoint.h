#pragma once

#include "service/rpc/RpcMethodTable.h"
#include "service/rpc/ServiceContext.h"

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace service {

// The JSON-RPC door: reads the method from the query, refuses it on the scheme it is not served
// over, deciphers and checks the body, applies pending faults and maintenance, checks the caller's
// token and runs the method. Every answer is HTTP 200 with {"stat":"ok","result":...} or
// {"stat":"fail","code":...}, whatever came in.
class RpcEndpoint
{
public:
    RpcEndpoint(ServiceContext& context, const RpcMethodTable& methods)
        : m_context(context), m_methods(methods)
    {
    }

    // arrivedOver: the listener the request came in on.
    void handle(const httplib::Request& request, httplib::Response& response, Scheme arrivedOver) const;

private:
    // entry is null for a method the service does not have.
    RpcReply dispatch(const httplib::Request& request, const RpcMethod* entry, const std::string& method,
                      const std::optional<std::string>& text, const std::string& mediaBase) const;
    // Checks the token the method needs and fills call.account; a refusal code, or 0.
    int authorise(const RpcMethod& method, const httplib::Request& request, RpcCall& call) const;

    ServiceContext& m_context;
    const RpcMethodTable& m_methods;
};

} // namespace service
