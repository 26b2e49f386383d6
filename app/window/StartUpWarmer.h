#pragma once

#include <string>
#include <thread>

// Loads GStreamer's plugin registry and the plugins that play a stream on a thread of its own, while
// the UI thread builds the client and draws its first page. What it loads is process-wide, so the
// player's setup then finds it ready; GStreamer's own locks make that setup wait for a load still
// under way.
class StartUpWarmer
{
public:
    StartUpWarmer();
    // Waits for the thread.
    ~StartUpWarmer();
    StartUpWarmer(const StartUpWarmer&) = delete;
    StartUpWarmer& operator=(const StartUpWarmer&) = delete;

    // Loads the fonts of the first pages and the player on the calling thread. Finding a font's size
    // loads the face at several sizes; the sizes found are kept for every canvas of the process.
    static void loadFonts(const std::string& fontFace);

private:
    std::thread m_thread;
};
