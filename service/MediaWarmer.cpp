/*
 * Makes requested media files in order on one worker thread: request() queues each kind and id
 * pair at most once and wakes run(), and stop() raises the shared flag and joins.
 */
#include "service/MediaWarmer.h"

#include <sys/resource.h>
#include <unistd.h>

namespace service {

// A disabled warmer starts as stopping, so request() drops everything and stop() finds no thread
// to join.
MediaWarmer::MediaWarmer(MediaStore& media, bool enabled) : m_media(media), m_bStopping(!enabled)
{
    if (enabled)
        m_thread = std::thread([this] { run(); });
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
}

void MediaWarmer::request(MediaKind kind, int id)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_bStopping || !m_seen.insert({kind, id}).second)
            return;
        m_queue.emplace_back(kind, id);
    }
    m_wake.notify_one();
}

void MediaWarmer::run()
{
    // Requests that clients are waiting for come first.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
    for (;;) {
        std::pair<MediaKind, int> next;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_bStopping || !m_queue.empty(); });
            // Stopping wins over a queue that still holds pairs, so they are dropped.
            if (m_bStopping)
                return;
            next = m_queue.front();
            m_queue.pop_front();
        }
        m_media.file(next.first, next.second);
    }
}

} // namespace service
