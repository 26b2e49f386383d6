/*
 * Guards the upgrade answer and the scan hold with one mutex, while maintenance lives in a
 * separate atomic flag.
 */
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

void ServiceSwitches::holdScans(bool held)
{
    {
        const std::lock_guard lock(m_mutex);
        m_scansHeld = held;
    }
    // The flag changes under the lock, so a scan that is about to wait cannot miss the change;
    // notify_all then wakes every waiting scan.
    m_released.notify_all();
}

void ServiceSwitches::waitWhileScansHeld()
{
    std::unique_lock lock(m_mutex);
    m_released.wait(lock, [this] { return !m_scansHeld; });
}

} // namespace service
