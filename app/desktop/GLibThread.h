#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _GMainContext GMainContext;

// A thread that runs a GLib main context of its own, for D-Bus work that must stay off the UI thread
// (a bus that is slow to answer never holds up the window or the terminal). Tasks posted to it run
// there in order, with the context as the thread's default, so GDBus delivers what they set up on
// this thread too. GLib orders its threads in ways ThreadSanitizer cannot see, so tasks take what
// they need by value or under a lock of the caller's own.
class GLibThread
{
public:
    explicit GLibThread(std::string name);
    // Stops the thread.
    ~GLibThread();
    GLibThread(const GLibThread&) = delete;
    GLibThread& operator=(const GLibThread&) = delete;

    void start();
    // Runs task on the thread; false (and the task dropped) when the thread is not running.
    bool post(std::function<void()> task);
    // Runs the tasks posted so far and what the context has ready, then ends the thread and waits.
    void stop();

private:
    void run();

    const std::string m_strName;
    GMainContext* m_pContext = nullptr;
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_aTasks; // under m_mutex
    bool m_bRunning = false;                     // under m_mutex
    bool m_bStopping = false;                    // under m_mutex
    std::thread m_thread;
};
