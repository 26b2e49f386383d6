#pragma once

#include "base/BuildPaths.h"

#include "platform/Image.h"
#include "platform/Registry.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/XServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <vector>

// After GoogleTest: Xlib defines None and Bool, names GoogleTest uses itself.
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

// The real client in a window on a private X server, against the stand-in service on loopback,
// driven as a listener would: keys and clicks through the X server, pictures taken from it. Each
// screen's tests derive a suite of their own from it.
namespace window_ui {

constexpr std::uint32_t kBlue = 0x336699;
constexpr std::uint32_t kBar = 0x333333;

inline std::string run(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[512];
        while (std::size_t got = fread(chunk, 1, sizeof chunk, pipe))
            output.append(chunk, got);
        pclose(pipe);
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
        output.pop_back();
    return output;
}

// A picture of one window, taken from the X server.
struct Shot
{
    std::unique_ptr<platform::Image> image;

    int width() const { return image ? image->width() : 0; }
    int height() const { return image ? image->height() : 0; }
    std::uint32_t at(int x, int y) const
    {
        const std::uint8_t* p = image->pixels() + y * image->stride() + x * 4;
        return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
};

// The real client in a window on a private X server, driven as a listener would: keys and clicks
// through the X server, pictures from it.
class WindowUi : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        std::string why;
        s_pServer = XServer::start(why);
        if (!s_pServer)
            return;
        s_pService = std::make_unique<velmara::testing::ServiceProcess>();
        std::string error;
        if (!s_pService->start(&error))
            s_pService.reset();
        std::filesystem::create_directories(shotFolder());
    }
    static void TearDownTestSuite()
    {
        s_pService.reset();
        s_pServer.reset();
    }
    void SetUp() override
    {
        if (!s_pServer)
            GTEST_SKIP() << "no X server could be started";
        ASSERT_NE(s_pService, nullptr);
        std::filesystem::create_directories(m_folder.file("run"));
        std::filesystem::permissions(m_folder.file("run"), std::filesystem::perms::owner_all);
    }
    // A client that does not end on SIGTERM (its loop is stuck) is killed, and its log shown.
    void TearDown() override
    {
        for (pid_t pid : std::vector<pid_t>(m_clients)) {
            if (::kill(pid, 0) == 0)
                ::kill(pid, SIGTERM);
            if (waitForExit(pid, std::chrono::seconds(30)) == -1 && ::kill(pid, 0) == 0) {
                ADD_FAILURE() << "the client did not end on SIGTERM; its log:\n" << logText();
                ::kill(pid, SIGKILL);
                int status = 0;
                ::waitpid(pid, &status, 0);
            }
        }
    }

    static std::string shotFolder() { return buildDir() + "/ui-screenshots"; }

    std::string environment() const
    {
        return "DISPLAY=" + s_pServer->display() + " XDG_STATE_HOME=" + m_folder.file("state") +
               " XDG_DATA_HOME=" + m_folder.file("data") + " XDG_CONFIG_HOME=" + m_folder.file("config") +
               " XDG_RUNTIME_DIR=" + m_folder.file("run") + " XDG_CACHE_HOME=" + m_folder.file("cache");
    }

    // Starts a client; its debug log is the one extra names with --log, else one of our own.
    pid_t start(const std::string& extra = "")
    {
        std::string options = extra;
        const std::size_t named = options.find("--log ");
        if (named == std::string::npos) {
            m_strLog = m_folder.file("client-" + std::to_string(m_clients.size() + 1) + ".log");
            options += " --log " + m_strLog;
        } else {
            std::istringstream words(options.substr(named + 6));
            words >> m_strLog;
        }
        m_logOffset = 0;
        const std::string command = "exec env " + environment() + " " + buildDir() +
                                    "/velmara --host 127.0.0.1" + " --http-port " +
                                    std::to_string(s_pService->httpPort()) + " --https-port " +
                                    std::to_string(s_pService->httpsPort()) + " --ca " +
                                    s_pService->caFile() + " --audio-sink 'fakesink sync=true' " + options;
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
            return -1;
        m_clients.push_back(pid);
        return pid;
    }

    // Exit status, or -1 when it did not end in time.
    int waitForExit(pid_t pid, std::chrono::seconds patience = std::chrono::seconds(15))
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(m_clients, pid);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    std::string x(const std::string& arguments) const
    {
        return run("DISPLAY=" + s_pServer->display() + " timeout 20 xdotool " + arguments + " 2>/dev/null");
    }

    std::string waitForWindow() const { return x("search --sync --name '^Velmara$'").substr(0, 12); }
    std::vector<std::string> windows() const
    {
        std::vector<std::string> ids;
        std::istringstream lines(x("search --name '^Velmara$'"));
        for (std::string line; std::getline(lines, line);)
            ids.push_back(line);
        return ids;
    }

    // Sends keys ("Tab Tab Return"); returns once the client has handled and drawn them.
    void key(const std::string& window, const std::string& keys) const
    {
        const std::uint64_t before = inputsHandled();
        x("key --window " + window + " " + keys);
        std::istringstream names(keys);
        std::uint64_t count = 0;
        for (std::string name; names >> name;)
            ++count;
        waitForInputs(before + count);
    }

    // True once the process has exited, whether or not it has been waited for yet.
    static bool hasEnded(pid_t pid)
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string field;
        for (int i = 0; i < 3 && stat >> field; ++i) {
        }
        return !stat || field == "Z" || field == "X";
    }

    // The key and button releases the last client started has handled, as its log says each time
    // its message loop falls idle after input.
    std::uint64_t inputsHandled() const
    {
        static const std::string kIdle = "Window: idle after ";
        if (m_strLog.empty() || !std::filesystem::exists(m_strLog))
            return 0;
        const std::string text = TempFolder::read(m_strLog);
        const std::size_t last = text.rfind(kIdle);
        return last == std::string::npos ? 0 : std::strtoull(text.c_str() + last + kIdle.size(), nullptr, 10);
    }

    // Waits until the client has handled that many inputs and drawn what they changed, or has
    // ended (a key may close it), for at most 10 s.
    void waitForInputs(std::uint64_t count) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (inputsHandled() >= count || (!m_clients.empty() && hasEnded(m_clients.back())))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::fprintf(stderr, "window_ui: the client took %llu of %llu inputs within 10 s; its log:\n%s\n",
                     static_cast<unsigned long long>(inputsHandled()), static_cast<unsigned long long>(count),
                     logText().c_str());
    }

    std::string logText() const
    {
        return std::filesystem::exists(m_strLog) ? TempFolder::read(m_strLog) : "";
    }

    // Waits for a line of the client's log, reading on from the last one found.
    bool waitForLog(const std::string& line, std::chrono::seconds patience = std::chrono::seconds(30))
    {
        const std::size_t at = waitForLogFrom(line, m_logOffset, patience);
        if (at == std::string::npos)
            return false;
        m_logOffset = at + line.size();
        return true;
    }

    // Waits until the client has presented a frame since the last line found, so that what that
    // line's change drew is on the screen. The next search still starts after that line.
    bool waitForDrawn(std::chrono::seconds patience = std::chrono::seconds(30)) const
    {
        return waitForLogFrom(kPresented, m_logOffset, patience) != std::string::npos;
    }

    // Waits until the client has presented its whole client area at that size since the last line
    // found (after a resize, say). The next search still starts after that line.
    bool waitForWholeFrame(int width, int height,
                           std::chrono::seconds patience = std::chrono::seconds(30)) const
    {
        const std::string frame =
            kPresented + std::to_string(width) + "x" + std::to_string(height) + " at 0,0\n";
        return waitForLogFrom(frame, m_logOffset, patience) != std::string::npos;
    }

    // Where line first shows in the client's log at or after from, polled until the patience runs
    // out; npos (with a failure that shows the log) when it never does.
    std::size_t waitForLogFrom(const std::string& line, std::size_t from, std::chrono::seconds patience) const
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        do {
            if (const std::size_t at = logText().find(line, from); at != std::string::npos)
                return at;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        } while (std::chrono::steady_clock::now() < deadline);
        ADD_FAILURE() << "no \"" << line << "\" in the client's log:\n" << logText();
        return std::string::npos;
    }

    // Kept in the build folder as name.png.
    Shot shoot(const std::string& window, const std::string& name) const
    {
        const std::string path = shotFolder() + "/" + name + ".png";
        run("DISPLAY=" + s_pServer->display() + " timeout 20 gst-launch-1.0 -q ximagesrc xid=" + window +
            " num-buffers=1 use-damage=false ! videoconvert ! pngenc ! filesink location=" + path);
        std::ifstream file(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        return Shot{platform::Image::decode(bytes.str())};
    }

    // Takes pictures until one shows the window at that size with its soft-key bar drawn (the client
    // may still be drawing after a key or a resize on a busy machine), or the patience runs out.
    Shot shootDrawn(const std::string& window, const std::string& name, int width, int height) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        Shot shot = shoot(window, name);
        while (std::chrono::steady_clock::now() < deadline &&
               !(shot.width() == width && shot.height() == height && shot.at(2, 2) == kBlue &&
                 shot.at(2, height - 3) == kBar)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            shot = shoot(window, name);
        }
        return shot;
    }

    bool registryHolds(const std::string& text) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            const std::string path = m_folder.file("state/velmara/registry");
            if (std::filesystem::exists(path) && TempFolder::read(path).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    // Clicks at (x, y) of the window's client area, as the stylus would.
    void click(const std::string& window, int x0, int y0) const
    {
        const std::uint64_t before = inputsHandled();
        x("mousemove --window " + window + " " + std::to_string(x0) + " " + std::to_string(y0) + " click 1");
        waitForInputs(before + 1);
    }

    // Turns the mouse wheel over (x, y) of the client area: clicks: 4 = away from the listener (up),
    // 5 = towards (down).
    void wheel(const std::string& window, int x0, int y0, int button) const
    {
        const std::uint64_t before = inputsHandled();
        x("mousemove --window " + window + " " + std::to_string(x0) + " " + std::to_string(y0) + " click " +
          std::to_string(button));
        waitForInputs(before + 1);
    }

    // Types text through the X server's keyboard. Characters the keyboard map lacks (é, ü, ...)
    // get a spare key of their own first: xdotool would only lend them one while it types, and
    // the client may look the key up after it has been taken back.
    void type(const std::string& window, const std::string& text) const
    {
        bindSpareKeysFor(text);
        const std::uint64_t before = inputsHandled();
        x("type --window " + window + " --delay 30 -- '" + text + "'");
        // One release a character, whatever its shift keys add; but SDL does not report the keys
        // of spare key codes, so only the keyboard map's own characters are counted.
        const auto plain = std::count_if(text.begin(), text.end(),
                                         [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0x80) {
            // Nothing counts a last character of its own: a Shift, which the client takes as no
            // key but counts, follows it, and once that is handled so is everything typed before.
            x("key --window " + window + " shift");
            waitForInputs(before + static_cast<std::uint64_t>(plain) + 1);
            return;
        }
        waitForInputs(before + static_cast<std::uint64_t>(plain));
    }

    void bindSpareKeysFor(const std::string& text) const
    {
        Display* display = XOpenDisplay(s_pServer->display().c_str());
        if (!display)
            return;
        int first = 0;
        int last = 0;
        XDisplayKeycodes(display, &first, &last);
        for (std::size_t i = 0; i < text.size();) {
            const unsigned char lead = static_cast<unsigned char>(text[i]);
            const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            if (length > 1 && i + length <= text.size()) {
                unsigned long codePoint = lead & (0x3F >> (length - 1));
                for (std::size_t k = 1; k < length; ++k)
                    codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
                // Latin-1 key symbols are the code point itself; the rest are 0x01000000 + it.
                const KeySym symbol = codePoint < 0x100 ? codePoint : 0x01000000 + codePoint;
                if (XKeysymToKeycode(display, symbol) == 0) {
                    int perKey = 0;
                    KeySym* map =
                        XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &perKey);
                    int spare = 0;
                    for (int code = last; code >= first && spare == 0; --code) {
                        bool empty = true;
                        for (int j = 0; j < perKey; ++j)
                            empty = empty && map[(code - first) * perKey + j] == NoSymbol;
                        if (empty)
                            spare = code;
                    }
                    XFree(map);
                    if (spare != 0) {
                        KeySym symbols[2] = {symbol, symbol};
                        XChangeKeyboardMapping(display, spare, 2, symbols, 1);
                        XSync(display, 0);
                    }
                }
            }
            i += length;
        }
        XCloseDisplay(display);
    }

    // Switches the data-charges warning off in the client's registry, so that a start goes
    // straight to sign-in.
    void skipWarning() const
    {
        std::filesystem::create_directories(m_folder.file("state/velmara"));
        platform::Registry(m_folder.file("state/velmara/registry")).setDword("skipWarning", 1);
    }

    // Starts the client and signs in as a listener would; returns the window id, or an empty text
    // (with a test failure) when sign-in did not get through. The warning is switched off first.
    // An unlinked handset answers "Yes" to the welcome question and signs in to the stand-in's demo
    // account through the form (user part, Tab, domain, Tab, password, Enter); a handset that an
    // earlier test of the suite linked signs in by itself, to the account it was linked to. Returns
    // once the login screen has handed over to the station list (or to the search screen for an
    // account without stations). extra: more command-line options; not --log, which this one uses
    // to follow the login screen's pages.
    std::string startSignedIn(const std::string& extra = "")
    {
        skipWarning();
        const std::string log = m_folder.file("sign-in-" + std::to_string(++m_iSignIns) + ".log");
        m_strSignInLog = log;
        if (start(extra + " --log " + log) < 0) {
            ADD_FAILURE() << "the client could not be started";
            return {};
        }
        const std::string window = waitForWindow();
        if (window.empty()) {
            ADD_FAILURE() << "the client's window did not appear";
            return {};
        }
        static const char* const kStops[] = {
            "page UPGRADE_AVAILABLE", "page MAINTENANCE",  "page NETWORK_ERROR",    "page UNEXPECTED_ERROR",
            "page LOGIN_FAILED",      "page PHONE_LINKED", "page ACCOUNT_INACTIVE", "page MISSING_FIELDS"};
        bool answered = false;
        bool typed = false;
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            text = std::filesystem::exists(log) ? TempFolder::read(log) : std::string();
            if (const std::size_t signedIn = text.find("LoginScreen: signed in");
                signedIn != std::string::npos) {
                // The next screen is drawn once a frame is presented after the hand-over.
                if (text.find(kPresented, signedIn) != std::string::npos)
                    return window;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            for (const char* stop : kStops) {
                if (text.find(stop) != std::string::npos) {
                    ADD_FAILURE() << "sign-in stopped at " << stop << "; the client's log:\n" << text;
                    return {};
                }
            }
            if (!answered && text.find("LoginScreen: page WELCOME") != std::string::npos) {
                key(window, "F2");
                answered = true;
            } else if (answered && !typed && text.find("LoginScreen: page SIGN_IN") != std::string::npos) {
                const std::string& email = s_pService->demoEmail();
                const std::size_t at = email.find('@');
                type(window, email.substr(0, at));
                key(window, "Tab");
                type(window, email.substr(at + 1));
                key(window, "Tab");
                type(window, s_pService->demoPassword());
                key(window, "Return");
                typed = true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        ADD_FAILURE() << "not signed in within a minute; the client's log:\n" << text;
        return {};
    }

    // The client's log line for each frame it puts on the screen.
    inline static const std::string kPresented = "Window: presented ";

    TempFolder m_folder;
    int m_iSignIns = 0;
    std::string m_strSignInLog;  // the debug log of the client the last startSignedIn started
    std::string m_strLog;        // the debug log of the client last started
    std::size_t m_logOffset = 0; // where the next search of that log starts
    std::vector<pid_t> m_clients;
    inline static std::unique_ptr<XServer> s_pServer;
    inline static std::unique_ptr<velmara::testing::ServiceProcess> s_pService;
};

} // namespace window_ui
