#pragma once

#include "app/OwnServiceFiles.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct Settings;

// What the own service says of itself at /own/status.
struct OwnServiceStatus
{
    bool scanning = false;
    int songsRead = 0;         // files the running scan has read so far
    int songs = 0;             // songs of the listener's music now playable
    bool playsInvented = true; // no music yet: the invented catalogue plays
    std::vector<std::string> folders;
    std::vector<std::string> unusableFolders; // missing or unreadable, each with why
};

// The listener's own service on this computer, used when no service is set: found through the
// description it keeps while it runs, or started (through the systemd user manager where one runs,
// else as a detached process of its own) and waited for until it has something to play.
class OwnService
{
public:
    struct Progress
    {
        bool reading = false; // the first scan of the music is under way
        int songsRead = 0;
    };
    using ProgressSink = std::function<void(const Progress&)>;

    // Blocks until the service answers and has something to play; nothing, with a message naming
    // what failed, when it cannot be found or started. progress is called from this thread.
    static std::optional<OwnServiceDescription> connect(const ProgressSink& progress, std::string& error);

    // The status of the service listening on this loopback port; nothing when it does not answer.
    static std::optional<OwnServiceStatus> status(int httpPort);
    // Parses the body of /own/status.
    static std::optional<OwnServiceStatus> parseStatus(const std::string& body);

    // Points the settings at the service: loopback, its ports, its CA.
    static void applyTo(const OwnServiceDescription& description, Settings& settings);

    // A service that runs and answers at this description, and is this user's own.
    static bool answers(const OwnServiceDescription& description);

private:
    static std::optional<OwnServiceDescription> findRunning();
    static bool startBySystemd(std::string& error);
    static pid_t startDetached(std::string& error);
};

// Tells the own service, once a minute, that a client still runs, so that a service the client
// started does not end by itself under it. Stops promptly when destroyed.
class OwnServiceKeepAlive
{
public:
    explicit OwnServiceKeepAlive(int httpPort);
    ~OwnServiceKeepAlive();
    OwnServiceKeepAlive(const OwnServiceKeepAlive&) = delete;
    OwnServiceKeepAlive& operator=(const OwnServiceKeepAlive&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bStopping = false;
    std::thread m_thread;
};
