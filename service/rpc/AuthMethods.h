#pragma once

#include "service/rpc/RpcMethodTable.h"
#include "service/rpc/ServiceContext.h"

namespace service {

// Upgrade check, partner login, the device and user sign-in methods, account creation and
// password help.
class AuthMethods
{
public:
    explicit AuthMethods(ServiceContext& context) : m_context(context) {}

    void registerIn(RpcMethodTable& table);

    // The "result" of a sign-in or account creation: the user record and, for listeners who are
    // not web subscribers, the two banner templates.
    static Json::Value userRecord(const Account& account, const std::string& token,
                                  const std::string& mediaBase);

private:
    RpcReply checkForUpgrade(const RpcCall& call);
    RpcReply partnerLogin(const RpcCall& call);
    RpcReply getDeviceInfo(const RpcCall& call);
    RpcReply userLogin(const RpcCall& call);
    RpcReply createUser(const RpcCall& call);
    RpcReply associateDevice(const RpcCall& call);
    RpcReply disassociateDevice(const RpcCall& call);
    RpcReply emailPassword(const RpcCall& call);

    RpcReply signIn(const Account& account, const RpcCall& call);

    ServiceContext& m_context;
};

} // namespace service
