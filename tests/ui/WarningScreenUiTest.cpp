#include "platform/Image.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/XServer.h"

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

namespace {

constexpr std::uint32_t kBlue = 0x336699;
constexpr std::uint32_t kBar = 0x333333;

std::string run(const std::string& command)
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
    void TearDown() override
    {
        for (pid_t pid : m_clients) {
            if (::kill(pid, 0) == 0)
                ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }

    static std::string shotFolder() { return VELMARA_BUILD_DIR "/ui-screenshots"; }

    std::string environment() const
    {
        return "DISPLAY=" + s_pServer->display() + " XDG_STATE_HOME=" + m_folder.file("state") +
               " XDG_DATA_HOME=" + m_folder.file("data") + " XDG_CONFIG_HOME=" + m_folder.file("config") +
               " XDG_RUNTIME_DIR=" + m_folder.file("run");
    }

    pid_t start(const std::string& extra = "")
    {
        const std::string command = "exec env " + environment() +
                                    " " VELMARA_BUILD_DIR "/velmara --host 127.0.0.1" + " --http-port " +
                                    std::to_string(s_pService->httpPort()) + " --https-port " +
                                    std::to_string(s_pService->httpsPort()) + " --ca " +
                                    s_pService->caFile() + " --audio-sink fakesink " + extra;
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

    void key(const std::string& window, const std::string& keys) const
    {
        x("key --window " + window + " " + keys);
        // The client draws after the key; the picture is taken after that.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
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

    // The check box dialog's rectangle, found as the non-blue block above the soft-key bar.
    static void findDialog(const Shot& shot, int& left, int& right, int& bottom)
    {
        const int barTop = shot.height() - 22;
        bottom = -1;
        for (int y = barTop - 1; y > barTop - 60 && bottom < 0; --y) {
            if (shot.at(shot.width() / 2, y) != kBlue)
                bottom = y + 1;
        }
        const int row = bottom - 5;
        left = 0;
        while (left < shot.width() && shot.at(left, row) == kBlue)
            ++left;
        right = shot.width();
        while (right > 0 && shot.at(right - 1, row) == kBlue)
            --right;
    }

    void expectWarningLaidOut(const Shot& shot, int width, int height, const std::string& label)
    {
        ASSERT_EQ(shot.width(), width) << label;
        ASSERT_EQ(shot.height(), height) << label;
        EXPECT_EQ(shot.at(2, 2), kBlue) << label;
        EXPECT_EQ(shot.at(2, height - 3), kBar) << label;
        EXPECT_EQ(shot.at(width - 3, height - 3), kBar) << label;
        int left = 0;
        int right = 0;
        int bottom = 0;
        findDialog(shot, left, right, bottom);
        // The dialog's own background is the screen's blue: what shows is its check box, a couple of
        // pixels inside the dialog's lower edge.
        EXPECT_NEAR(bottom, height - 22 - 2, 2) << label << ": the dialog sits on the soft-key bar";
        EXPECT_NEAR(left, width - right, 1) << label << ": the dialog is centred";
        EXPECT_GT(right - left, 60) << label;
    }

    TempFolder m_folder;
    std::vector<pid_t> m_clients;
    static std::unique_ptr<XServer> s_pServer;
    static std::unique_ptr<velmara::testing::ServiceProcess> s_pService;
};

std::unique_ptr<XServer> WindowUi::s_pServer;
std::unique_ptr<velmara::testing::ServiceProcess> WindowUi::s_pService;

TEST_F(WindowUi, TheWarningComesFirstAndItsBoxKeepsItAway)
{
    const pid_t first = start();
    const std::string window = waitForWindow();
    ASSERT_FALSE(window.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    expectWarningLaidOut(shootDrawn(window, "warning-480x640", 480, 640), 480, 640, "480x640");

    // OK without the box ticked remembers nothing.
    key(window, "F2");
    key(window, "F1");
    EXPECT_EQ(waitForExit(first), 0);
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("state/velmara/registry")) &&
                 TempFolder::read(m_folder.file("state/velmara/registry")).find("skipWarning") !=
                     std::string::npos);

    const pid_t second = start();
    const std::string again = waitForWindow();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    key(again, "space");
    const Shot ticked = shoot(again, "warning-ticked");
    key(again, "Return");
    EXPECT_TRUE(registryHolds("skipWarning=d:1"));
    key(again, "F1");
    EXPECT_EQ(waitForExit(second), 0);

    // The next start goes past the warning: no dialog above the soft-key bar.
    const pid_t third = start();
    const std::string next = waitForWindow();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const Shot past = shootDrawn(next, "after-warning", 480, 640);
    ASSERT_EQ(past.height(), 640);
    EXPECT_EQ(past.at(240, 640 - 30), kBlue);
    key(next, "F1");
    EXPECT_EQ(waitForExit(third), 0);
}

TEST_F(WindowUi, ASecondStartRaisesTheFirstAndEnds)
{
    const pid_t first = start();
    ASSERT_FALSE(waitForWindow().empty());
    const pid_t second = start();
    EXPECT_EQ(waitForExit(second), 0);
    EXPECT_EQ(windows().size(), 1u);
    EXPECT_EQ(::kill(first, 0), 0) << "the first one is still running";
}

TEST_F(WindowUi, TurningAndResizingLayTheWarningOutAgain)
{
    start("--window-size 240x320");
    const std::string window = waitForWindow();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    expectWarningLaidOut(shootDrawn(window, "warning-240x320", 240, 320), 240, 320, "240x320");

    key(window, "ctrl+r");
    expectWarningLaidOut(shootDrawn(window, "warning-320x240", 320, 240), 320, 240, "turned");

    x("windowsize --sync " + window + " 400 500");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    expectWarningLaidOut(shootDrawn(window, "warning-400x500", 400, 500), 400, 500, "resized");
}

} // namespace
