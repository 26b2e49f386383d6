#pragma once

// Starts the stand-in service as a child process on free loopback ports, with its data in a
// temporary folder, and stops it again. Header-only so that every test target can use it.
//
//   ServiceProcess service;              // binary from VELMARA_SERVICE_BIN
//   if (!service.start(&error)) ...      // waits for the ready line
//   service.httpPort(), service.httpsPort(), service.caFile(), service.demoEmail(), ...
//   service.stop();                      // SIGTERM; start() again reuses the same data folder
//
// The service's standard error goes to logPath(). The temporary folder is removed by the
// destructor unless VELMARA_KEEP_SERVICE_DATA is set in the environment.

#include "base/BuildPaths.h"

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
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velmara::testing {

class ServiceProcess
{
public:
    struct Options
    {
        std::string binary;  // empty: the build's own, then VELMARA_SERVICE_BIN
        std::string dataDir; // empty: a fresh temporary folder
        int trackSeconds = 2;
        std::vector<std::string> extraArgs; // for example {"--ad-every", "0"}
        int readyTimeoutSeconds = 60;
        // NAME=value entries set in the service's environment over the test's own, for example
        // {"HOME=/tmp/x"}.
        std::vector<std::string> environment = {};
        bool passDataDir = true; // false: no --data (a --user service finds its own)
    };

    ServiceProcess() : ServiceProcess(Options{}) {}
    explicit ServiceProcess(Options options) : m_options(std::move(options))
    {
        if (m_options.binary.empty())
            m_options.binary = defaultBinary();
        if (m_options.dataDir.empty()) {
            std::string pattern = temporaryRoot() + "/velmara-service-XXXXXX";
            if (mkdtemp(pattern.data())) {
                m_tempDir = pattern;
                m_options.dataDir = m_tempDir + "/data";
            }
        }
        m_logPath = (m_tempDir.empty() ? m_options.dataDir : m_tempDir) + "/service.log";
    }

    ~ServiceProcess()
    {
        stop();
        if (!m_tempDir.empty() && !std::getenv("VELMARA_KEEP_SERVICE_DATA")) {
            std::error_code ignored;
            std::filesystem::remove_all(m_tempDir, ignored);
        }
    }

    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Starts the service and waits for its ready line. False (with a reason) when it could not
    // start or did not report ready in time.
    bool start(std::string* error = nullptr)
    {
        if (running())
            return true;
        std::error_code ignored;
        std::filesystem::create_directories(m_options.dataDir, ignored);
        std::vector<std::string> args = {m_options.binary, "--track-seconds",
                                         std::to_string(m_options.trackSeconds)};
        if (m_options.passDataDir)
            args.insert(args.end(), {"--data", m_options.dataDir});
        args.insert(args.end(), m_options.extraArgs.begin(), m_options.extraArgs.end());
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = m_options.environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('=') + 1);
            bool replaced = false;
            for (const std::string& set : m_options.environment)
                replaced = replaced || set.rfind(name, 0) == 0;
            if (!replaced)
                environment.push_back(text);
        }
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0)
            return failed(error, "cannot make a pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_logPath.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        pid_t pid = -1;
        const int spawned =
            posix_spawn(&pid, m_options.binary.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        if (spawned != 0) {
            close(pipeFds[0]);
            return failed(error, "cannot start " + m_options.binary);
        }
        m_pid = pid;
        m_exitStatus = -1;

        std::string line;
        const bool ready = readLine(pipeFds[0], line);
        close(pipeFds[0]);
        if (!ready || !parseReadyLine(line)) {
            stop();
            return failed(error, "the service did not report ready; its log:\n" + logText());
        }
        return true;
    }

    // SIGTERM, then waits (SIGKILL after 10 s). Returns the exit status, or -1 when not running.
    int stop()
    {
        if (m_pid <= 0)
            return -1;
        kill(m_pid, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_pid = -1;
        m_exitStatus = statusOf(status);
        return m_exitStatus;
    }

    // True while the child has not exited.
    bool running()
    {
        if (m_pid <= 0)
            return false;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_exitStatus = statusOf(status);
            return false;
        }
        return true;
    }

    pid_t pid() const { return m_pid; }
    // How the last run ended (as stop() returns it); -1 while running or before the first end.
    int exitStatus() const { return m_exitStatus; }
    int httpPort() const { return m_httpPort; }
    int httpsPort() const { return m_httpsPort; }
    const std::string& host() const { return m_host; }
    const std::string& caFile() const { return m_caFile; }
    const std::string& demoEmail() const { return m_demoEmail; }
    const std::string& demoPassword() const { return m_demoPassword; }
    const std::string& accountFile() const { return m_accountFile; } // a --user service's
    const std::string& dataDir() const { return m_options.dataDir; }
    const std::string& logPath() const { return m_logPath; }
    std::string httpBase() const { return "http://" + m_host + ":" + std::to_string(m_httpPort); }
    std::string httpsBase() const { return "https://" + m_host + ":" + std::to_string(m_httpsPort); }

    std::string logText() const
    {
        std::ifstream in(m_logPath);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Parses "ready http=N https=N ca=PATH demo=EMAIL password=PASSWORD", or a --user service's
    // "ready http=N https=N ca=PATH account=PATH".
    bool parseReadyLine(const std::string& line)
    {
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || word != "ready")
            return false;
        std::map<std::string, std::string> values;
        while (words >> word)
            if (const auto equals = word.find('='); equals != std::string::npos)
                values[word.substr(0, equals)] = word.substr(equals + 1);
        m_httpPort = std::atoi(values["http"].c_str());
        m_httpsPort = std::atoi(values["https"].c_str());
        m_caFile = values["ca"];
        m_demoEmail = values["demo"];
        m_demoPassword = values["password"];
        m_accountFile = values["account"];
        return m_httpPort > 0 && m_httpsPort > 0 && !m_caFile.empty();
    }

private:
    static std::string defaultBinary()
    {
        const std::string built = buildServiceBinary();
        if (!built.empty())
            return built;
        const char* fromEnvironment = std::getenv("VELMARA_SERVICE_BIN");
        return fromEnvironment ? fromEnvironment : "velmara-service";
    }

    static int statusOf(int status)
    {
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }

    static std::string temporaryRoot()
    {
        const char* tmp = std::getenv("TMPDIR");
        return tmp && *tmp ? tmp : "/tmp";
    }

    static bool failed(std::string* error, const std::string& reason)
    {
        if (error)
            *error = reason;
        return false;
    }

    bool readLine(int fd, std::string& line) const
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(m_options.readyTimeoutSeconds);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd entry{fd, POLLIN, 0};
            if (poll(&entry, 1, 100) <= 0)
                continue;
            char c = 0;
            const ssize_t got = read(fd, &c, 1);
            if (got <= 0)
                return false; // the service closed its output: it has exited
            if (c == '\n')
                return true;
            line.push_back(c);
        }
        return false;
    }

    Options m_options;
    std::string m_tempDir;
    std::string m_logPath;
    pid_t m_pid = -1;
    std::string m_host = "127.0.0.1";
    int m_httpPort = 0;
    int m_httpsPort = 0;
    std::string m_caFile;
    std::string m_demoEmail;
    std::string m_demoPassword;
    std::string m_accountFile;
    int m_exitStatus = -1;
};

} // namespace velmara::testing
