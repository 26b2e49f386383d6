/*
 * Keeps a queue of faults per method name behind one mutex: add appends, take hands out the front
 * fault until its count runs out, and clear drops everything.
 */
#include "service/common/FaultInjector.h"

namespace service {

void FaultInjector::add(const std::string& method, const Fault& fault)
{
    if (fault.count <= 0)
        return;
    const std::lock_guard lock(m_mutex);
    m_pending[method].push_back(fault);
}

std::optional<Fault> FaultInjector::take(const std::string& method)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_pending.find(method);
    if (found == m_pending.end() || found->second.empty())
        return std::nullopt;
    Fault& next = found->second.front();
    const Fault taken = next;
    // The copy returned keeps the count from before the decrement: a fault added with count 2
    // comes back with 2, then with 1, then is gone.
    if (--next.count <= 0)
        found->second.pop_front();
    if (found->second.empty())
        m_pending.erase(found);
    return taken;
}

void FaultInjector::clear()
{
    const std::lock_guard lock(m_mutex);
    m_pending.clear();
}

} // namespace service
