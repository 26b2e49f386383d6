#pragma once

#include <string>
#include <thread>

// Loads, on a thread of its own, what the window client's first steps would otherwise load one after
// the other on the UI thread: GStreamer's plugin registry and the face of the first page's font. It
// runs while the window is being opened; the client waits for it before it sets up its player and
// draws. What it loads is process-wide (GStreamer's registry, fontconfig's configuration, the font
// files), so the UI thread then finds it ready.
class StartUpWarmer
{
public:
    explicit StartUpWarmer(std::string fontFace);
    // Waits for the thread if nobody has.
    ~StartUpWarmer();
    StartUpWarmer(const StartUpWarmer&) = delete;
    StartUpWarmer& operator=(const StartUpWarmer&) = delete;

    // Returns once everything is loaded (or has failed to load: the player and the canvas then fail
    // or fall back in their usual way).
    void wait();

private:
    std::thread m_thread;
};
