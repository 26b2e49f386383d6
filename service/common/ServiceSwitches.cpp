#include "service/common/ServiceSwitches.h"

namespace service {

ServiceSwitches::Upgrade ServiceSwitches::upgrade() const
{
    const std::lock_guard lock(m_mutex);
    return m_upgrade;
}

void ServiceSwitches::setUpgrade(Upgrade upgrade)
{
    const std::lock_guard lock(m_mutex);
    m_upgrade = std::move(upgrade);
}

} // namespace service
