#pragma once

// What the player tells the session. Every call arrives on the UI thread.
class PlayerEvents
{
public:
    virtual ~PlayerEvents() = default;

    virtual void markPlaybackStarted() = 0;
    virtual void markWaitingForPlayback() = 0;
    // At most once per URL handed over.
    virtual void handlePlaybackError() = 0;
    // The media played to its end and nothing was prepared to follow it.
    virtual void nextTrack() = 0;
    // The URL prepared to follow the media reached the sink: the listener now hears it, and the
    // player already plays it. A prepared URL that fails first comes here too, then as an error.
    virtual void preparedTrackStarted() {}
    // The status text changed; the current screen repaints.
    virtual void statusChanged() {}
};
