#include "app/desktop/GLibThread.h"

#include <glib.h>
#include <pthread.h>

GLibThread::GLibThread(std::string name) : m_strName(std::move(name)), m_pContext(g_main_context_new())
{
}

GLibThread::~GLibThread()
{
    stop();
    g_main_context_unref(m_pContext);
}

void GLibThread::start()
{
    std::lock_guard lock(m_mutex);
    if (m_bRunning)
        return;
    m_bRunning = true;
    m_bStopping = false;
    m_thread = std::thread([this] { run(); });
}

bool GLibThread::post(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    if (!m_bRunning || m_bStopping)
        return false;
    m_aTasks.push_back(std::move(task));
    // A wake-up sent before the thread blocks is kept, so none is lost between its check and its wait.
    g_main_context_wakeup(m_pContext);
    return true;
}

void GLibThread::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_bRunning)
            return;
        m_bStopping = true;
        g_main_context_wakeup(m_pContext);
    }
    m_thread.join();
    std::lock_guard lock(m_mutex);
    m_bRunning = false;
}

void GLibThread::run()
{
    pthread_setname_np(pthread_self(), m_strName.substr(0, 15).c_str());
    g_main_context_push_thread_default(m_pContext);
    while (true) {
        std::vector<std::function<void()>> tasks;
        bool stopping = false;
        {
            std::lock_guard lock(m_mutex);
            tasks.swap(m_aTasks);
            stopping = m_bStopping;
        }
        for (const auto& task : tasks)
            task();
        if (stopping)
            break;
        g_main_context_iteration(m_pContext, TRUE);
    }
    // What the last tasks released (a connection's closing, an unregistered object's user data) may
    // still have sources waiting here.
    while (g_main_context_iteration(m_pContext, FALSE)) {
    }
    g_main_context_pop_thread_default(m_pContext);
}
