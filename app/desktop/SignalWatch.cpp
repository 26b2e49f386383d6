/*
 * Turns SIGINT and SIGTERM into a message on whichever queue is registered at the moment. The
 * first call to watchSignals blocks both signals and starts one detached thread that takes them
 * with sigwait. Later calls only swap the queue and message under g_signalMutex, which the thread
 * also holds while posting, so a queue can't be cleared while a post to it is under way.
 */
#include "app/desktop/SignalWatch.h"

#include "base/Messages.h"
#include "platform/MessageQueue.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

std::mutex g_signalMutex;
platform::MessageQueue* g_pSignalQueue = nullptr;
std::uint32_t g_uSignalMessage = WM_QUIT;
std::atomic<bool> g_bSignalled{false};
bool g_bEverWatched = false; // under g_signalMutex
constexpr std::chrono::seconds kSameRequest{1};

} // namespace

void watchSignals(platform::MessageQueue* queue, std::uint32_t message)
{
    static std::once_flag started;
    std::call_once(started, [] {
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        // The mask is set on the calling thread before the watcher thread starts, so that thread
        // inherits it too and sigwait can take the signals.
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        std::thread([signals] {
            int received = 0;
            int first = 0;
            std::chrono::steady_clock::time_point firstAt;
            while (sigwait(&signals, &received) == 0) {
                // `timeout` and other process-group senders deliver one request twice within moments
                // (to the program and to its group): only a later one is the listener asking again.
                const auto now = std::chrono::steady_clock::now();
                // Only the very first signal is recorded: for example, SIGTERM at 0 s posts, a
                // second SIGTERM at 0.3 s is skipped, and one at 2 s exits with status 143.
                if (first == received && now - firstAt < kSameRequest)
                    continue;
                if (first == 0) {
                    first = received;
                    firstAt = now;
                }
                // True when an earlier signal already got this far, so this is the listener asking
                // again.
                const bool again = g_bSignalled.exchange(true);
                std::lock_guard lock(g_signalMutex);
                if (again || (!g_pSignalQueue && g_bEverWatched))
                    std::_Exit(128 + received);
                // Nothing has been watched yet: the signal is only recorded for signalArrived, and
                // the next one ends the process.
                if (!g_pSignalQueue)
                    continue;
                if (g_uSignalMessage == WM_QUIT)
                    g_pSignalQueue->postQuit(0);
                else
                    g_pSignalQueue->post(g_uSignalMessage);
            }
        }).detach();
    });
    std::lock_guard lock(g_signalMutex);
    g_pSignalQueue = queue;
    g_uSignalMessage = message;
    if (queue)
        g_bEverWatched = true;
}

bool signalsWatched()
{
    std::lock_guard lock(g_signalMutex);
    return g_pSignalQueue != nullptr;
}

bool signalArrived()
{
    return g_bSignalled;
}
