#pragma once

#include "service/RpcMethod.h"

#include <map>
#include <string>

namespace service {

class RpcMethodTable
{
public:
    void add(RpcMethod method);
    // Null for a method the service does not have.
    const RpcMethod* find(const std::string& name) const;

private:
    std::map<std::string, RpcMethod> m_methods;
};

} // namespace service
