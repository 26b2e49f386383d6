#include "session/WorkerThread.h"

#include "base/DebugLog.h"
#include "platform/MessageQueue.h"

#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

std::mutex g_runningMutex;
std::condition_variable g_runningChanged;
int g_running = 0;

void nameThisThread(const std::string& name)
{
    // Linux keeps 15 characters; the distinctive part of our names is at the end.
    const std::string shortName = name.size() > 15 ? name.substr(name.size() - 15) : name;
    pthread_setname_np(pthread_self(), shortName.c_str());
}

void launch(const std::string& threadName, std::function<void()> body)
{
    {
        std::lock_guard lock(g_runningMutex);
        ++g_running;
    }
    std::thread([threadName, body = std::move(body)] {
        nameThisThread(threadName);
        body();
        std::lock_guard lock(g_runningMutex);
        --g_running;
        g_runningChanged.notify_all();
    }).detach();
}

std::string catchTextFor(const std::string& threadName, const std::string& catchText)
{
    return catchText.empty() ? threadName + ": caught an error" : catchText;
}

} // namespace

void startWorkerThread(platform::MessageQueue& queue, const std::string& threadName,
                       std::uint32_t completionMessage, std::function<ResultCode()> operation,
                       std::intptr_t lParam, const std::string& catchText)
{
    launch(threadName, [&queue, threadName, completionMessage, operation = std::move(operation), lParam,
                        caught = catchTextFor(threadName, catchText)] {
        ResultCode code = VELMARA_ERROR_NETWORK;
        try {
            debugLog("NEW THREAD: %s", threadName.c_str());
            code = operation();
        } catch (...) {
            debugLog("%s", caught.c_str());
            code = VELMARA_ERROR_NETWORK;
        }
        queue.post(completionMessage, static_cast<std::uintptr_t>(static_cast<std::uint32_t>(code)), lParam);
    });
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

int runningWorkerThreads()
{
    std::lock_guard lock(g_runningMutex);
    return g_running;
}

bool waitForWorkerThreads(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(g_runningMutex);
    return g_runningChanged.wait_for(lock, timeout, [] { return g_running == 0; });
}
