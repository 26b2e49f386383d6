#pragma once

#include "service/rpc/RpcMethod.h"

#include <map>
#include <string>
#include <vector>

namespace service {

class RpcMethodTable
{
public:
    void add(RpcMethod method);
    // Null for a method the service does not have.
    const RpcMethod* find(const std::string& name) const;
    // Every method's name, in order.
    std::vector<std::string> names() const;

private:
    std::map<std::string, RpcMethod> m_methods;
};

} // namespace service
