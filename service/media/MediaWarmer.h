#pragma once

#include "service/media/MediaStore.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace service {

// Makes media files ahead of their first request, on one thread: the songs of a playlist are made
// while the client still plays the track before them, so that a new song starts without the pause
// of encoding it. The audio a client asks for the moment it has the playlist is made at once on a
// second thread, so that it never queues behind the rest. Both run at ordinary priority: a request
// for a file being made waits for its maker.
class MediaWarmer
{
public:
    // A warmer that is not enabled drops every request.
    MediaWarmer(MediaStore& media, bool enabled);
    ~MediaWarmer();
    MediaWarmer(const MediaWarmer&) = delete;
    MediaWarmer& operator=(const MediaWarmer&) = delete;

    void request(MediaKind kind, int id);
    // A file a client is about to ask for.
    void requestUrgently(MediaKind kind, int id);

    // Drops what is queued and waits for the file being made, if any.
    void stop();

private:
    using Item = std::pair<MediaKind, int>;
    void enqueue(std::deque<Item>& queue, MediaKind kind, int id);
    void run(std::deque<Item>& queue);

    MediaStore& m_media;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Item> m_queue;
    std::deque<Item> m_urgent;
    std::set<Item> m_seen; // each file is asked for once
    bool m_bStopping = false;
    std::thread m_thread;
    std::thread m_urgentThread;
};

} // namespace service
