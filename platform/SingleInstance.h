#pragma once

#include <memory>
#include <string>
#include <thread>

namespace platform {

class MessageQueue;

// One running copy per user: whoever holds an exclusive lock on "<name>.lock" in $XDG_RUNTIME_DIR
// (else a private /tmp/velmara-<uid> folder) is the running copy and listens on the Unix socket
// "<name>.sock" beside it. A later start sends it "raise\n" and steps aside; the holder posts
// UM_RAISE_WINDOW for each such line. The lock goes with the process, so a crashed run leaves
// nothing that stops the next one.
class SingleInstance
{
public:
    // Null when another copy holds the lock (it has been asked to come forward by then). When the
    // lock cannot be taken for any other reason the result is a guard that holds nothing, so that a
    // broken runtime folder never stops the client from starting.
    static std::unique_ptr<SingleInstance> acquire(MessageQueue& queue, std::string name = "velmara");

    // The folder that holds the lock and the socket, made when it is the fallback; empty when none
    // is fit to use.
    static std::string runtimeFolder();

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

private:
    explicit SingleInstance(MessageQueue& queue);
    bool listen(const std::string& socketPath);
    void serve();
    void answer(int connection);

    MessageQueue& m_queue;
    int m_lockFd = -1;
    int m_listenFd = -1;
    int m_stopFd = -1;
    std::string m_socketPath;
    std::thread m_listener;
};

} // namespace platform
