#include "service/media/MediaWarmer.h"

namespace service {

MediaWarmer::MediaWarmer(MediaStore& media, bool enabled) : m_media(media), m_bStopping(!enabled)
{
    if (!enabled)
        return;
    // Not at a lower priority: a client that asks for a file this thread is making waits for it, and
    // on a busy machine a niced maker kept such a request waiting for minutes.
    m_thread = std::thread([this] { run(m_queue); });
    m_urgentThread = std::thread([this] { run(m_urgent); });
}

MediaWarmer::~MediaWarmer()
{
    stop();
}

void MediaWarmer::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_bStopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_urgentThread.joinable())
        m_urgentThread.join();
}

void MediaWarmer::request(MediaKind kind, int id)
{
    enqueue(m_queue, kind, id);
}

void MediaWarmer::requestUrgently(MediaKind kind, int id)
{
    enqueue(m_urgent, kind, id);
}

void MediaWarmer::enqueue(std::deque<Item>& queue, MediaKind kind, int id)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_bStopping || !m_seen.insert({kind, id}).second)
            return;
        queue.emplace_back(kind, id);
    }
    m_wake.notify_all();
}

void MediaWarmer::run(std::deque<Item>& queue)
{
    for (;;) {
        Item next;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_bStopping || !queue.empty(); });
            if (m_bStopping)
                return;
            next = queue.front();
            queue.pop_front();
        }
        m_media.file(next.first, next.second);
    }
}

} // namespace service
