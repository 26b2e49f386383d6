/*
 * Test double for MediaPlayer: each command override appends a text entry such as "play URL" or
 * "volume 40" to a call log under one mutex, and playFromURL and prepareNextURL also store the
 * gain per URL, before forwarding to the target player when one was given. Tests read copies
 * through calls() and gains(), and clear() empties both. Without a target, isActive() and
 * urlTaken() answer from the public active and taken flags a test sets.
 */
#pragma once

#include "session/MediaPlayer.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

// A media player that records what the session asked of it and, given a real player, passes it on.
class RecordingPlayer : public MediaPlayer
{
public:
    RecordingPlayer() = default;
    explicit RecordingPlayer(MediaPlayer& target) : m_pTarget(&target) {}

    void stop() override
    {
        record("stop");
        if (m_pTarget)
            m_pTarget->stop();
    }
    void close() override
    {
        record("close");
        if (m_pTarget)
            m_pTarget->close();
    }
    using MediaPlayer::playFromURL;
    using MediaPlayer::prepareNextURL;
    // The using declarations above keep any other base overloads of these two names visible, which
    // these overrides would otherwise hide.
    void playFromURL(const std::string& url, double trackGainDb) override
    {
        record("play " + url);
        recordGain(url, trackGainDb);
        if (m_pTarget)
            m_pTarget->playFromURL(url, trackGainDb);
    }
    void prepareNextURL(const std::string& url, double trackGainDb) override
    {
        record("prepare " + url);
        recordGain(url, trackGainDb);
        if (m_pTarget)
            m_pTarget->prepareNextURL(url, trackGainDb);
    }
    void cueURL(const std::string& url, double trackGainDb) override
    {
        record("cue " + url);
        if (m_pTarget)
            m_pTarget->cueURL(url, trackGainDb);
    }
    void dropPreparedURL() override
    {
        record("drop prepared");
        if (m_pTarget)
            m_pTarget->dropPreparedURL();
    }
    void setVolume(int volume) override
    {
        record("volume " + std::to_string(volume));
        if (m_pTarget)
            m_pTarget->setVolume(volume);
    }
    // With a target, the target answers and the active and taken flags are ignored.
    bool isActive() const override { return m_pTarget ? m_pTarget->isActive() : active; }
    bool urlTaken() const override { return m_pTarget ? m_pTarget->urlTaken() : taken; }

    // Returns a copy taken under the lock, so calls arriving later do not change what the test
    // inspects.
    std::vector<std::string> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Only the two logs are emptied; active and taken keep their values.
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
        m_gains.clear();
    }
    // The gain (dB) each URL was last handed over or prepared with.
    std::map<std::string, double> gains() const
    {
        std::lock_guard lock(m_mutex);
        return m_gains;
    }

    bool active = false;
    // urlTaken() reports true until a test sets this otherwise, while isActive() starts false.
    bool taken = true;

private:
    void record(std::string call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }

    void recordGain(const std::string& url, double trackGainDb)
    {
        std::lock_guard lock(m_mutex);
        m_gains[url] = trackGainDb;
    }

    // Null means nothing is forwarded; the target is not owned, so it must outlive this player.
    MediaPlayer* m_pTarget = nullptr;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::map<std::string, double> m_gains;
};
