#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace platform {

struct Message
{
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

// The one queue between worker threads, timers and the UI thread. Any thread may post; the UI
// thread gets. Timers behave as window timers do: a due timer yields one WM_TIMER (wParam = its id)
// when no posted message is waiting, and a timer that fell behind yields one tick, not a backlog.
class MessageQueue
{
public:
    // Posts from one thread arrive in the order they were made.
    void post(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

    // Posts WM_QUIT with the exit code as wParam.
    void postQuit(int code);

    // Waits up to timeout for a posted message or a timer tick. False when the time ran out.
    bool get(Message& out, std::chrono::milliseconds timeout);

    // Takes the next posted message or due tick without waiting. False when there is none.
    bool peek(Message& out);

    // Starts the timer, or restarts it from now with the new period when the id is already set (a
    // tick still pending from before is dropped). Periods below 10 ms count as 10 ms.
    void setTimer(std::uintptr_t id, std::chrono::milliseconds period);
    void killTimer(std::uintptr_t id);

    // Called after every post and setTimer, from the thread that made it and outside the queue's
    // lock, so a window back end can wake its own event loop.
    void setWakeHook(std::function<void()> hook);

    // Until the earliest timer is due, rounded up to whole milliseconds; zero when one is due
    // already, milliseconds::max() when no timer is set.
    std::chrono::milliseconds timeUntilNextTimer() const;

private:
    using Clock = std::chrono::steady_clock;

    struct Timer
    {
        std::chrono::milliseconds period;
        Clock::time_point due;
    };

    bool takeLocked(Message& out, Clock::time_point now);
    Clock::time_point nextDueLocked() const;
    void wake(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Message> m_messages;
    std::map<std::uintptr_t, Timer> m_timers;
    std::function<void()> m_wakeHook;
};

} // namespace platform
