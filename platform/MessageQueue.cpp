/*
 * Posted messages wait in a deque in arrival order, and timers sit in a map by id with their next
 * due time, all under one mutex. get loops on a condition variable that is woken by post and
 * setTimer, or by the earlier of its own deadline and the next timer. takeLocked always prefers a
 * posted message. Otherwise it returns the due timer with the earliest due time and moves that
 * timer's due time forward. wake releases the lock before notifying and calling the hook.
 */
#include "platform/MessageQueue.h"

#include "base/Messages.h"

#include <algorithm>

namespace platform {

namespace {

// As with window timers, a shorter period would only make the UI thread spin.
constexpr std::chrono::milliseconds kMinimumPeriod{10};

} // namespace

void MessageQueue::post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    std::unique_lock lock(m_mutex);
    m_messages.push_back({message, wParam, lParam});
    wake(lock);
}

void MessageQueue::postQuit(int code)
{
    post(WM_QUIT, static_cast<std::uintptr_t>(code));
}

bool MessageQueue::get(Message& out, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    const Clock::time_point start = Clock::now();
    // A timeout too large to add to now without overflow waits with no deadline. A negative one is
    // clamped to zero, so get checks once and returns.
    const bool forever =
        timeout >= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - start);
    const Clock::time_point deadline =
        forever ? Clock::time_point::max() : start + std::max(timeout, std::chrono::milliseconds::zero());
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (takeLocked(out, now))
            return true;
        if (now >= deadline)
            return false;
        // With no deadline and no timer, only a notify ends the wait. A spurious wakeup just loops
        // and checks again.
        const Clock::time_point until = std::min(deadline, nextDueLocked());
        if (until == Clock::time_point::max())
            m_changed.wait(lock);
        else
            m_changed.wait_until(lock, until);
    }
}

bool MessageQueue::peek(Message& out)
{
    std::lock_guard lock(m_mutex);
    return takeLocked(out, Clock::now());
}

void MessageQueue::setTimer(std::uintptr_t id, std::chrono::milliseconds period)
{
    std::unique_lock lock(m_mutex);
    // For example, a 3 ms period becomes 10 ms.
    period = std::max(period, kMinimumPeriod);
    // Replacing the entry also replaces its due time, which drops a tick that was already due.
    m_timers[id] = Timer{period, Clock::now() + period};
    wake(lock);
}

void MessageQueue::killTimer(std::uintptr_t id)
{
    std::lock_guard lock(m_mutex);
    // No wake is needed: a waiting get wakes at the old due time, finds nothing and waits again.
    m_timers.erase(id);
}

void MessageQueue::setWakeHook(std::function<void()> hook)
{
    std::lock_guard lock(m_mutex);
    m_wakeHook = std::move(hook);
}

std::chrono::milliseconds MessageQueue::timeUntilNextTimer() const
{
    std::lock_guard lock(m_mutex);
    if (m_timers.empty())
        return std::chrono::milliseconds::max();
    const Clock::duration left = nextDueLocked() - Clock::now();
    if (left <= Clock::duration::zero())
        return std::chrono::milliseconds::zero();
    return std::chrono::ceil<std::chrono::milliseconds>(left);
}

bool MessageQueue::takeLocked(Message& out, Clock::time_point now)
{
    if (!m_messages.empty()) {
        out = m_messages.front();
        m_messages.pop_front();
        return true;
    }
    auto earliest = m_timers.end();
    // The strict < means that, among timers due at the same instant, the lowest id wins.
    for (auto timer = m_timers.begin(); timer != m_timers.end(); ++timer) {
        if (timer->second.due <= now &&
            (earliest == m_timers.end() || timer->second.due < earliest->second.due))
            earliest = timer;
    }
    if (earliest == m_timers.end())
        return false;
    Timer& timer = earliest->second;
    // Periods missed while the getter was busy collapse into this one tick.
    timer.due += timer.period;
    if (timer.due <= now)
        timer.due = now + timer.period;
    out = Message{WM_TIMER, earliest->first, 0};
    return true;
}

MessageQueue::Clock::time_point MessageQueue::nextDueLocked() const
{
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [id, timer] : m_timers)
        next = std::min(next, timer.due);
    return next;
}

void MessageQueue::wake(std::unique_lock<std::mutex>& lock)
{
    // The hook is copied under the lock so that a concurrent setWakeHook cannot change it
    // mid-call. It then runs with the mutex released.
    const std::function<void()> hook = m_wakeHook;
    lock.unlock();
    m_changed.notify_all();
    if (hook)
        hook();
}

} // namespace platform
