/*
 * Runs a private dbus-daemon for one test. The constructor makes a temporary folder; start()
 * writes a session config into it, spawns the daemon with its standard output on a pipe and takes
 * the first line it prints as the bus address. stop() sends SIGTERM and waits, and the destructor
 * stops the daemon and removes the folder. address() stays empty unless start() succeeded.
 */
#pragma once

// A private D-Bus session bus for one test: a dbus-daemon of its own with no service activation, so
// nothing of the machine's (a notification daemon, say) is started on it. Header-only.
//
//   SessionBus bus;
//   if (!bus.start(&error)) ...        // waits for the daemon's address
//   bus.address()                      // for DBUS_SESSION_BUS_ADDRESS
//   // the destructor stops the daemon

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velmara::testing {

class SessionBus
{
public:
    SessionBus()
    {
        // TMPDIR is used when set and non-empty, else /tmp; mkdtemp rewrites the XXXXXX in place,
        // which is why the pattern is a mutable string.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmara-bus-XXXXXX";
        // On failure m_folder stays empty, and start() then reports that instead of spawning
        // anything.
        if (mkdtemp(pattern.data()))
            m_folder = pattern;
    }

    ~SessionBus()
    {
        stop();
        // The guard keeps an empty path from ever reaching remove_all.
        if (!m_folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
    }

    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool start(std::string* error = nullptr)
    {
        if (m_folder.empty())
            return failed(error, "no temporary folder");
        const std::string config = m_folder + "/session.conf";
        // The config is rewritten on each start; unix:dir= makes the daemon put its socket inside
        // the folder, so the destructor's removal takes it too, and the policy lets any client own
        // any name and send anywhere.
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:dir="
            << m_folder
            << "</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n";
        int fds[2];
        // O_CLOEXEC keeps both ends out of the child; the dup2 onto standard output gives the
        // child a copy without that flag, so only the write end survives there.
        if (pipe2(fds, O_CLOEXEC) != 0)
            return failed(error, "cannot make a pipe");
        // --print-address=1 writes the address to descriptor 1, the pipe; --nofork keeps m_pid the
        // daemon itself, so stop() signals and waits on the right process.
        std::vector<std::string> args = {"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
                                         "--print-address=1"};
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // Its complaints (an fd limit it may not raise) go to a file of its own, not the test's output.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (m_folder + "/daemon.log").c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        // posix_spawnp looks dbus-daemon up on PATH and hands the test's own environment to it.
        const int spawned = posix_spawnp(&m_pid, "dbus-daemon", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // Closing the parent's write end lets read() return 0 as soon as the daemon exits, instead
        // of waiting out the 30 s deadline.
        close(fds[1]);
        if (spawned != 0) {
            close(fds[0]);
            m_pid = -1;
            return failed(error, "cannot start dbus-daemon (is the dbus package installed?)");
        }
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // One byte at a time up to the newline; the 100 ms poll lets the loop recheck the
        // deadline, and end of file, a read error or the newline all end it.
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd entry{fds[0], POLLIN, 0};
            if (poll(&entry, 1, 100) <= 0)
                continue;
            char c = 0;
            if (read(fds[0], &c, 1) <= 0 || c == '\n')
                break;
            line.push_back(c);
        }
        close(fds[0]);
        // An empty or partial line, after a timeout or an early exit, fails this prefix check, and
        // the daemon is stopped before reporting.
        if (line.rfind("unix:", 0) != 0) {
            stop();
            return failed(error, "dbus-daemon gave no address");
        }
        m_address = line;
        return true;
    }

    void stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        int status = 0;
        // Blocks until the daemon exits; resetting m_pid makes later calls, such as the
        // destructor's, return at once.
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

    const std::string& address() const { return m_address; }
    const std::string& folder() const { return m_folder; }

private:
    static bool failed(std::string* error, const std::string& reason)
    {
        if (error)
            *error = reason;
        return false;
    }

    // Empty when mkdtemp failed; m_address stays empty until start() succeeds.
    std::string m_folder;
    std::string m_address;
    pid_t m_pid = -1;
};

} // namespace velmara::testing
