#pragma once

#include <atomic>
#include <chrono>

namespace service {

// When the service last had something to do, for --idle-exit. Every request touches it, from any
// thread; the main thread asks whether the idle time is up.
class IdleWatch
{
public:
    using Clock = std::chrono::steady_clock;

    // limit zero: never idle.
    explicit IdleWatch(Clock::duration limit, Clock::time_point start = Clock::now())
        : m_limit(limit), m_last(start.time_since_epoch().count())
    {
    }

    void touch(Clock::time_point now = Clock::now()) { m_last = now.time_since_epoch().count(); }

    // True when the limit is set, no request came for that long and busy (a scan running, analysis
    // left to do) is false. Work that ended a while ago does not restart the wait: what the limit
    // measures is how long no one has asked for anything.
    bool idle(bool busy, Clock::time_point now = Clock::now()) const
    {
        return m_limit.count() > 0 && !busy &&
               now - Clock::time_point(Clock::duration(m_last.load())) >= m_limit;
    }

    Clock::duration limit() const { return m_limit; }

private:
    Clock::duration m_limit;
    std::atomic<Clock::rep> m_last;
};

} // namespace service
