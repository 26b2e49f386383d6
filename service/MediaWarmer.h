#pragma once

#include "service/MediaStore.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace service {

// Makes media files ahead of their first request, on one low-priority thread: the songs of a
// playlist are made while the client still plays the track before them, so that a new song
// starts without the pause of encoding it.
class MediaWarmer
{
public:
    // A warmer that is not enabled drops every request.
    MediaWarmer(MediaStore& media, bool enabled);
    ~MediaWarmer();
    MediaWarmer(const MediaWarmer&) = delete;
    MediaWarmer& operator=(const MediaWarmer&) = delete;

    void request(MediaKind kind, int id);

    // Drops what is queued and waits for the file being made, if any.
    void stop();

private:
    void run();

    MediaStore& m_media;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<MediaKind, int>> m_queue;
    std::set<std::pair<MediaKind, int>> m_seen; // each file is asked for once
    bool m_bStopping = false;
    std::thread m_thread;
};

} // namespace service
