/*
 * Starts detached, named threads for service operations and keeps a process-wide count of those
 * still running, so that shutdown can cancel transfers and wait for the count to reach zero.
 * launch raises the count before the thread exists, and each thread lowers it as its last step,
 * waking any waiter. startWorkerThread wraps the operation so that a completion message is posted
 * whether it returns, throws or never starts. A thread-local flag marks these threads, and a test
 * counter can make the next launches fail.
 */
#include "session/WorkerThread.h"

#include "base/DebugLog.h"
#include "platform/MessageQueue.h"
#include "protocol/TransferCancellation.h"

#include <atomic>
#include <system_error>

#include <condition_variable>
#include <mutex>
#include <openssl/crypto.h>
#include <pthread.h>
#include <thread>

namespace {

// The running count and its condition variable: every change is made under the mutex, and each
// decrement notifies all waiters.
std::mutex g_runningMutex;
std::condition_variable g_runningChanged;
int g_running = 0;

void nameThisThread(const std::string& name)
{
    // Linux keeps 15 characters; the distinctive part of our names is at the end.
    const std::string shortName = name.size() > 15 ? name.substr(name.size() - 15) : name;
    // For example, a 20-character name is registered by its last 15 characters.
    pthread_setname_np(pthread_self(), shortName.c_str());
}

std::atomic<int> g_failNextLaunches{0};
thread_local bool t_bWorker = false;

void finished()
{
    std::lock_guard lock(g_runningMutex);
    --g_running;
    g_runningChanged.notify_all();
}

// False when no thread could be made; the running count is then as it was.
bool launch(const std::string& threadName, std::function<void()> body)
{
    {
        std::lock_guard lock(g_runningMutex);
        // Counting before the thread exists means a waiter can never see zero while a thread is
        // still being started; the catch path undoes the increment through finished().
        ++g_running;
    }
    try {
        // While the test counter is positive, each launch uses up one and throws the same error
        // the system gives when it has no threads left.
        if (g_failNextLaunches > 0 && g_failNextLaunches-- > 0)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        std::thread([threadName, body = std::move(body)] {
            t_bWorker = true;
            nameThisThread(threadName);
            body();
            // OpenSSL's per-thread state would otherwise be cleaned up as the thread exits, after
            // the count says it ended, where it can meet the library's own cleanup at process exit.
            OPENSSL_thread_stop();
            // This must be the thread's very last step, so that the count reaches zero only after
            // the body and the OpenSSL cleanup are done.
            finished();
        }).detach();
        return true;
    } catch (const std::exception& error) {
        debugLog("%s: couldn't start a thread: %s", threadName.c_str(), error.what());
        finished();
        return false;
    }
}

std::string catchTextFor(const std::string& threadName, const std::string& catchText)
{
    // An empty catchText falls back to a message that names the thread.
    return catchText.empty() ? threadName + ": caught an error" : catchText;
}

} // namespace

void startWorkerThread(platform::MessageQueue& queue, const std::string& threadName,
                       std::uint32_t completionMessage, std::function<ResultCode()> operation,
                       std::intptr_t lParam, const std::string& catchText)
{
    // The queue is captured by reference, so it must outlive every worker started on it.
    const bool started = launch(threadName, [&queue, threadName, completionMessage,
                                             operation = std::move(operation), lParam,
                                             caught = catchTextFor(threadName, catchText)] {
        ResultCode code = VELMARA_ERROR_NETWORK;
        try {
            debugLog("NEW THREAD: %s", threadName.c_str());
            code = operation();
        } catch (...) {
            debugLog("%s", caught.c_str());
            code = VELMARA_ERROR_NETWORK;
        }
        // The code is narrowed to 32 bits before widening, so a negative code arrives as its
        // 32-bit pattern and is not sign-extended.
        queue.post(completionMessage, static_cast<std::uintptr_t>(static_cast<std::uint32_t>(code)), lParam);
    });
    // The screen that waits for the completion hears of the failure all the same.
    if (!started)
        queue.post(completionMessage,
                   static_cast<std::uintptr_t>(static_cast<std::uint32_t>(VELMARA_ERROR_OUT_OF_MEMORY)),
                   lParam);
}

void startDetachedThread(const std::string& threadName, std::function<void()> operation,
                         const std::string& catchText)
{
    launch(threadName,
           [threadName, operation = std::move(operation), caught = catchTextFor(threadName, catchText)] {
               try {
                   debugLog("NEW THREAD: %s", threadName.c_str());
                   operation();
               } catch (...) {
                   debugLog("%s", caught.c_str());
               }
           });
}

bool isWorkerThread()
{
    return t_bWorker;
}

int runningWorkerThreads()
{
    std::lock_guard lock(g_runningMutex);
    return g_running;
}

bool waitForWorkerThreads(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(g_runningMutex);
    // wait_for with a predicate returns the predicate's final value: true only if the count
    // reached zero before the timeout.
    return g_runningChanged.wait_for(lock, timeout, [] { return g_running == 0; });
}

bool stopWorkerThreads(std::chrono::milliseconds timeout)
{
    // Cancelling first makes workers blocked in transfers return promptly, so the wait below is
    // usually short.
    TransferCancellation::cancelAll();
    const bool stopped = waitForWorkerThreads(timeout);
    if (stopped)
        TransferCancellation::allowAll();
    else
        debugLog("stopWorkerThreads: %d worker threads still running", runningWorkerThreads());
    return stopped;
}

void failThreadCreationForTesting(int count)
{
    g_failNextLaunches = count;
}
