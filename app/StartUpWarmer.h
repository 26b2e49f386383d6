#pragma once

#include <future>
#include <string>
#include <thread>

// Loads, on a thread of its own, what the window client's first steps would otherwise load one after
// the other on the UI thread: the fonts of the first pages and the player, then GStreamer's plugin
// registry and the plugins that play a stream. It runs while the window is being opened. What it
// loads is process-wide (fontconfig's configuration, the font files and the sizes found, GStreamer's
// registry and plugins), so the UI thread then finds it ready; GStreamer's own locks make the UI
// thread's setup wait for a load still under way.
class StartUpWarmer
{
public:
    explicit StartUpWarmer(std::string fontFace);
    // Waits for the thread.
    ~StartUpWarmer();
    StartUpWarmer(const StartUpWarmer&) = delete;
    StartUpWarmer& operator=(const StartUpWarmer&) = delete;

    // Returns once the fonts are loaded: the first page then draws without loading them itself.
    void waitForFonts();

private:
    void warm(const std::string& fontFace);

    std::promise<void> m_fontsLoaded;
    std::future<void> m_fonts;
    std::thread m_thread;
};
