#pragma once

// What the session asks of whatever shows it (the window's player screen, the terminal radio).
// Every call comes on the UI thread.
class SessionView
{
public:
    virtual ~SessionView() = default;

    // The player screen is current, in front and lit, so a now-playing banner would be seen.
    virtual bool isPlayerScreenVisible() const { return false; }
    // Something shows the tracks' album art, so it is worth downloading and decoding.
    virtual bool showsAlbumArt() const { return true; }
    // The player screen shows that the next sound is on its way.
    virtual void showWaiting() {}
    // The current track started playing; the view follows it.
    virtual void followCurrentTrack() {}
    // A track left the queue; selections past lastIndex move back to it.
    virtual void clampToLastIndex(int /*lastIndex*/) {}
    // The oldest count tracks of the history left the queue; selections move back by as many,
    // and stay at 0 when the track they showed is gone.
    virtual void historyTrimmed(int /*count*/) {}
};
