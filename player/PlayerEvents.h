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
    // The media played to its end.
    virtual void nextTrack() = 0;
    // The status text changed; the current screen repaints.
    virtual void statusChanged() {}
};
