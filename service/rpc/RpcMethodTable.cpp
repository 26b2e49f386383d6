/*
 * Holds the RPC methods in a map keyed by name: find looks one up, and names lists them in the
 * map's sorted order.
 */
#include "service/rpc/RpcMethodTable.h"

namespace service {

void RpcMethodTable::add(RpcMethod method)
{
    // The name is copied out first because method is moved into the map on the next line. A second
    // add with the same name replaces the earlier method.
    std::string name = method.name;
    m_methods[std::move(name)] = std::move(method);
}

const RpcMethod* RpcMethodTable::find(const std::string& name) const
{
    const auto found = m_methods.find(name);
    return found == m_methods.end() ? nullptr : &found->second;
}

std::vector<std::string> RpcMethodTable::names() const
{
    std::vector<std::string> names;
    for (const auto& entry : m_methods)
        names.push_back(entry.first);
    return names;
}

} // namespace service
