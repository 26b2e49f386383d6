#pragma once

#include "service/rpc/RpcMethodTable.h"
#include "service/rpc/ServiceContext.h"

namespace service {

// The explicit-content filter and its PIN.
class FilterMethods
{
public:
    // A PIN the service accepts: 1 to 63 printable ASCII characters.
    static constexpr std::size_t kMaxPinLength = 63;

    explicit FilterMethods(ServiceContext& context) : m_context(context) {}

    void registerIn(RpcMethodTable& table);

private:
    RpcReply getFilter(const RpcCall& call);
    RpcReply isPinProtected(const RpcCall& call);
    RpcReply setFilter(const RpcCall& call);
    RpcReply setPin(const RpcCall& call);
    RpcReply emailPin(const RpcCall& call);

    ServiceContext& m_context;
};

} // namespace service
