#pragma once

#include <string>

// What the session asks of the media player; the GStreamer player implements it, tests may record.
class MediaPlayer
{
public:
    virtual ~MediaPlayer() = default;

    virtual void stop() = 0;
    // Releases the current media so that nothing is buffered or held open.
    virtual void close() = 0;
    // Starts playing the URL; the hand-over runs on a short-lived thread of its own.
    virtual void playFromURL(const std::string& url) = 0;
    // 0 to 100.
    virtual void setVolume(int volume) = 0;
    // Playing, paused or on the way to playing.
    virtual bool isActive() const = 0;
    // True once the player has finished taking the last URL handed to it.
    virtual bool urlTaken() const = 0;
};
