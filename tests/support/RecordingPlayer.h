#pragma once

#include "session/MediaPlayer.h"

#include <mutex>
#include <string>
#include <vector>

// A media player that only records what the session asked of it.
class RecordingPlayer : public MediaPlayer
{
public:
    void stop() override { record("stop"); }
    void close() override { record("close"); }
    void playFromURL(const std::string& url) override { record("play " + url); }
    void setVolume(int volume) override { record("volume " + std::to_string(volume)); }
    bool isActive() const override { return active; }
    bool urlTaken() const override { return taken; }

    std::vector<std::string> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

    bool active = false;
    bool taken = true;

private:
    void record(std::string call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};
