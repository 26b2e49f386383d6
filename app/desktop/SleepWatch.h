#pragma once

#include "app/desktop/GLibThread.h"

#include <cstdint>

typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;

namespace platform {
class MessageQueue;
}

// Tells the UI thread when the computer wakes from sleep: logind's PrepareForSleep(false) on the
// system bus becomes UM_RESUMED on the queue, so that a session waiting out an outage tries again at
// once. Only logind's own signals count. Without a system bus (a container, a test) it does nothing.
class SleepWatch
{
public:
    explicit SleepWatch(platform::MessageQueue& queue);
    ~SleepWatch();
    SleepWatch(const SleepWatch&) = delete;
    SleepWatch& operator=(const SleepWatch&) = delete;

private:
    static void onSignal(GDBusConnection*, const char*, const char*, const char*, const char*,
                         void* parameters, void* self);

    platform::MessageQueue& m_queue;
    GLibThread m_thread;
    GCancellable* m_pCancellable;
    // The watch's thread only.
    GDBusConnection* m_pBus = nullptr;
    unsigned m_uSubscription = 0;
};
