#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace service {

// Run-time switches the admin interface turns: maintenance mode and the upgrade answer.
class ServiceSwitches
{
public:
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
};

} // namespace service
