#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

namespace service {

// Run-time switches the admin interface turns: maintenance mode, the upgrade answer, and a hold on
// library scans.
class ServiceSwitches
{
public:
    // While scans are held, a scan waits after each file it reads, so that a test sees the service
    // as it is in the middle of one. Releasing lets every waiting scan go on.
    void holdScans(bool held);
    void waitWhileScansHeld();

    bool maintenance() const { return m_bMaintenance.load(); }
    void setMaintenance(bool on) { m_bMaintenance = on; }

    struct Upgrade
    {
        bool required = false;
        std::string downloadUrl;
    };
    Upgrade upgrade() const;
    void setUpgrade(Upgrade upgrade);

private:
    std::atomic<bool> m_bMaintenance{false};
    mutable std::mutex m_mutex;
    Upgrade m_upgrade;
    std::condition_variable m_released;
    bool m_scansHeld = false;
};

} // namespace service
