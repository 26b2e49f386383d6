#pragma once

#include <string>

namespace service {

// An exclusive flock on a file of the data folder, held until the process ends, so that a second
// service on the same data leaves the first alone.
class InstanceLock
{
public:
    enum class Outcome
    {
        Taken,
        HeldElsewhere,
        Failed,
    };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    Outcome take(const std::string& path, std::string& error);

private:
    int m_fd = -1;
};

} // namespace service
