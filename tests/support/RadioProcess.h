#pragma once

// The client run as its own process in the background, its output collected as it comes, for tests
// that talk to it while it plays (over D-Bus, or through a pseudo-terminal as a listener types).
// Header-only.
//
//   RadioProcess radio;
//   radio.start({.args = {...}, .environment = {{"DBUS_SESSION_BUS_ADDRESS", address}}});
//   radio.waitForOutput("\u25B6 ");     // false if the time runs out or the radio ends first
//   radio.type(")");                    // only with .terminal = true
//   radio.terminate();                  // SIGTERM; returns the exit status

#include "base/BuildPaths.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velmara::testing {

class RadioProcess
{
public:
    struct Options
    {
        std::vector<std::string> args;
        // Variables to set, or (nullopt) to remove, over the test's own environment.
        std::map<std::string, std::optional<std::string>> environment;
        // Standard input, output and error on a pseudo-terminal of that many columns instead of /dev/null
        // and a pipe.
        bool terminal = false;
        int columns = 100;
        std::string binary = buildDir() + "/velmara";
    };

    RadioProcess() = default;
    ~RadioProcess()
    {
        terminate();
        if (m_reader.joinable())
            m_reader.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    RadioProcess(const RadioProcess&) = delete;
    RadioProcess& operator=(const RadioProcess&) = delete;

    bool start(const Options& options)
    {
        std::vector<std::string> args = {options.binary};
        args.insert(args.end(), options.args.begin(), options.args.end());
        std::map<std::string, std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const std::size_t equals = text.find('=');
            if (equals != std::string::npos)
                variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        for (const auto& [name, value] : options.environment) {
            if (value)
                variables[name] = *value;
            else
                variables.erase(name);
        }
        std::vector<std::string> environment;
        for (const auto& [name, value] : variables)
            environment.push_back(name + "=" + value);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        int childEnd = -1;
        if (options.terminal) {
            m_fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (m_fd < 0 || grantpt(m_fd) != 0 || unlockpt(m_fd) != 0)
                return false;
            winsize size{};
            size.ws_row = 40;
            size.ws_col = static_cast<unsigned short>(options.columns);
            ioctl(m_fd, TIOCSWINSZ, &size);
            // A session of its own, whose first terminal opened becomes its controlling terminal.
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
            const char* slave = ptsname(m_fd);
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, slave, O_RDWR, 0);
            posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
            posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
        } else {
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0)
                return false;
            m_fd = fds[0];
            childEnd = fds[1];
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_adddup2(&actions, childEnd, STDOUT_FILENO);
            posix_spawn_file_actions_adddup2(&actions, childEnd, STDERR_FILENO);
        }
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const int spawned =
            posix_spawn(&m_pid, options.binary.c_str(), &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (childEnd >= 0)
            close(childEnd);
        if (spawned != 0) {
            m_pid = -1;
            return false;
        }
        m_reader = std::thread([this] { readLoop(); });
        return true;
    }

    // Waits until the output holds text. False when the time runs out or the output ends first.
    bool waitForOutput(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] {
            return m_output.find(text) != std::string::npos || m_bEnded;
        }) && m_output.find(text) != std::string::npos;
    }

    // The same from a position on, so that a text seen earlier does not count again.
    bool waitForOutputAfter(std::size_t from, const std::string& text,
                            std::chrono::seconds limit = std::chrono::seconds(60))
    {
        std::unique_lock lock(m_mutex);
        const auto found = [&] {
            return m_output.size() > from && m_output.find(text, from) != std::string::npos;
        };
        return m_changed.wait_for(lock, limit, [&] { return found() || m_bEnded; }) && found();
    }

    std::string output() const
    {
        std::lock_guard lock(m_mutex);
        return m_output;
    }

    std::size_t outputSize() const
    {
        std::lock_guard lock(m_mutex);
        return m_output.size();
    }

    // Keys, as a listener types them on the terminal.
    void type(const std::string& bytes)
    {
        if (m_fd >= 0)
            (void)!write(m_fd, bytes.data(), bytes.size());
    }

    // Waits for the radio to end by itself; its exit status, or -1 (it is then killed).
    int wait(std::chrono::seconds limit = std::chrono::seconds(120))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
            if (reaped())
                return m_iStatus;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            return -1;
        }
        return m_iStatus;
    }

    // SIGTERM, then waits; the exit status.
    int terminate()
    {
        if (m_pid > 0)
            kill(m_pid, SIGTERM);
        const int status = wait(std::chrono::seconds(30));
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_bEnded; });
        return status;
    }

    bool running() { return m_pid > 0 && !reaped(); }
    // The process's id while it runs, else -1.
    pid_t pid() const { return m_pid; }

private:
    bool reaped()
    {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) != m_pid)
            return false;
        m_iStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        m_pid = -1;
        return true;
    }

    void readLoop()
    {
        char chunk[4096];
        while (true) {
            const ssize_t got = read(m_fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            std::lock_guard lock(m_mutex);
            // A pseudo-terminal reports EIO once the radio has closed its end.
            if (got <= 0) {
                m_bEnded = true;
                m_changed.notify_all();
                return;
            }
            m_output.append(chunk, static_cast<std::size_t>(got));
            m_changed.notify_all();
        }
    }

    pid_t m_pid = -1;
    int m_iStatus = -1;
    int m_fd = -1;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_output;
    bool m_bEnded = false;
};

} // namespace velmara::testing
