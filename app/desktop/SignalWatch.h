#pragma once

#include <cstdint>

namespace platform {
class MessageQueue;
}

// SIGINT and SIGTERM are taken by one thread that turns them into a message on the queue (WM_QUIT
// posts a quit), so no handler runs in the middle of the loop. The first call must come before any
// other thread starts, so that every thread inherits the blocked signals; a null queue stops the
// posting. A signal that finds the program already on its way out (a second one, or one after the
// queue was taken away again) ends the process at once: nothing that hangs on the way out can make
// a listener wait who asks again.
void watchSignals(platform::MessageQueue* queue, std::uint32_t message);

// Whether one of the two signals has arrived.
bool signalArrived();

// Whether signals are posted to a queue now.
bool signalsWatched();

// Signals go to this queue for as long as the object lives, so that no path out of a front end can
// leave them posted to a queue that is gone.
class ScopedSignalWatch
{
public:
    ScopedSignalWatch(platform::MessageQueue& queue, std::uint32_t message) : m_uMessage(message)
    {
        watchSignals(&queue, message);
    }
    ~ScopedSignalWatch() { watchSignals(nullptr, m_uMessage); }
    ScopedSignalWatch(const ScopedSignalWatch&) = delete;
    ScopedSignalWatch& operator=(const ScopedSignalWatch&) = delete;

private:
    const std::uint32_t m_uMessage;
};
