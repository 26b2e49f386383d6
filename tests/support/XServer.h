/*
 * Starts an Xvfb child and learns which display it took from the number it writes to a pipe handed
 * to it as descriptor 3. start spawns the server, reads until a newline-ended number arrives or 20
 * seconds pass, and returns an owner of the pid and the ":N" display name. On any failure it sets
 * why and returns null. Destroying the owner sends SIGTERM and reaps the child.
 */
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// An Xvfb on a display number it picks itself (-displayfd), so that parallel runs never collide.
class XServer
{
public:
    // terminateWithLastClient: the server ends when its last client goes, so a test process that
    // is killed takes its server with it; a server shared by several clients in turn must not.
    static std::unique_ptr<XServer> start(std::string& why, bool terminateWithLastClient = false)
    {
        int pipeFds[2];
        // Close-on-exec keeps both pipe ends out of Xvfb; only the dup2 copy at descriptor 3
        // survives the exec.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            why = "pipe failed";
            return nullptr;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // Without terminateWithLastClient the null in this slot ends argv early.
        const char* argv[] = {"Xvfb",      "-displayfd", "3",
                              "-screen",   "0",          "1024x768x24",
                              "-nolisten", "tcp",        terminateWithLastClient ? "-terminate" : nullptr,
                              nullptr};
        pid_t pid = 0;
        const int error =
            posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (error != 0) {
            ::close(pipeFds[0]);
            why = std::string("cannot start Xvfb: ") + std::strerror(error);
            return nullptr;
        }
        // Made before the wait so that every failing return below kills and reaps the started
        // child.
        std::unique_ptr<XServer> server(new XServer(pid));
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd readable{pipeFds[0], POLLIN, 0};
            if (::poll(&readable, 1, 100) <= 0)
                continue;
            char buffer[16];
            const ssize_t count = ::read(pipeFds[0], buffer, sizeof(buffer));
            if (count <= 0)
                break;
            number.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(pipeFds[0]);
        if (number.find('\n') == std::string::npos) {
            why = "Xvfb did not report a display";
            return nullptr;
        }
        // For example "12\n" read from the pipe gives ":12".
        server->m_display = ":" + number.substr(0, number.find('\n'));
        return server;
    }

    ~XServer()
    {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        // Retries only when a signal interrupts the wait.
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }

    const std::string& display() const { return m_display; }

private:
    explicit XServer(pid_t pid) : m_pid(pid) {}
    pid_t m_pid;
    std::string m_display;
};
