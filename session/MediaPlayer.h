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
    // Starts playing the URL at the track's gain (dB, 0 for as it is); the hand-over runs on a
    // short-lived thread of its own.
    virtual void playFromURL(const std::string& url, double trackGainDb) = 0;
    void playFromURL(const std::string& url) { playFromURL(url, 0.0); }
    // The URL to play the moment the current media ends, with no gap between them; a later call
    // replaces it, and playFromURL, stop and close drop it. The player reports the change when the
    // prepared media reaches the sink. Its gain applies from its first sample on.
    virtual void prepareNextURL(const std::string& url, double trackGainDb) = 0;
    void prepareNextURL(const std::string& url) { prepareNextURL(url, 0.0); }
    // Readies the URL, paused before its first sample, while nothing plays, so that playFromURL
    // of the same URL soon after starts at once. Nothing is heard and nothing is reported until
    // then; stop, close and playFromURL of another URL let it go.
    virtual void cueURL(const std::string& url, double trackGainDb)
    {
        static_cast<void>(url);
        static_cast<void>(trackGainDb);
    }
    // Forgets the prepared URL. If the current media has already ended into it, the listener hears
    // the current media end as if nothing had been prepared.
    virtual void dropPreparedURL() = 0;
    // 0 to 100.
    virtual void setVolume(int volume) = 0;
    // Playing, paused or on the way to playing.
    virtual bool isActive() const = 0;
    // True once the player has finished taking the last URL handed to it.
    virtual bool urlTaken() const = 0;
};
