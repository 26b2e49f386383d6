/*
 * Runs the terminal radio as a child process against a service process and checks the status line
 * it redraws in place. The suite shares one service. radio() builds each client's options: it
 * points the client at the given service and gives it its own XDG folders in the test's temporary
 * folder. It also clears the bus and display variables. The first test types keys into a client
 * run with a 60-column terminal and checks each resulting drawing. The second checks that the line
 * is drawn only on a terminal, and not with --no-status.
 */
#include "base/TextUtils.h"
#include "tests/support/RadioProcess.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace {

using velmara::testing::RadioProcess;
using velmara::testing::ServiceProcess;

// How the radio takes the status line away and draws it anew, in place.
constexpr const char* kRedraw = "\r\033[K";

class TerminalStatusLine : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Made when asked for, as in MediaControlsTest.cpp.
        ServiceProcess::Options options;
        options.trackSeconds = 30;
        options.extraArgs = {"--ad-every", "0", "--prefetch-media", "off"};
        s_pService = std::make_unique<ServiceProcess>(options);
        std::string error;
        ASSERT_TRUE(s_pService->start(&error)) << error;
    }
    static void TearDownTestSuite() { s_pService.reset(); }

    // The sink and any extra arguments follow the common ones, so a later repeated option can
    // override them.
    RadioProcess::Options radio(const ServiceProcess& service, const std::string& sink,
                                const std::vector<std::string>& extra) const
    {
        RadioProcess::Options options;
        options.args = {"--terminal",
                        "--host",
                        "127.0.0.1",
                        "--http-port",
                        std::to_string(service.httpPort()),
                        "--https-port",
                        std::to_string(service.httpsPort()),
                        "--ca",
                        service.caFile(),
                        "--audio-sink",
                        sink,
                        "--user",
                        service.demoEmail()};
        options.args.insert(options.args.end(), extra.begin(), extra.end());
        // No bus of the desktop's is touched: the media controls find none.
        std::filesystem::create_directories(m_folder.file("runtime"));
        options.environment = {{"XDG_STATE_HOME", m_folder.file("state")},
                               {"XDG_DATA_HOME", m_folder.file("data")},
                               {"XDG_CONFIG_HOME", m_folder.file("config")},
                               {"XDG_CACHE_HOME", m_folder.file("cache")},
                               {"XDG_RUNTIME_DIR", m_folder.file("runtime")},
                               {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                               {"DISPLAY", std::nullopt},
                               {"VELMARA_PASSWORD", service.demoPassword()}};
        return options;
    }

    TempFolder m_folder;
    static std::unique_ptr<ServiceProcess> s_pService;
};

std::unique_ptr<ServiceProcess> TerminalStatusLine::s_pService;

TEST_F(TerminalStatusLine, FollowsThePlayAndTheVolumeKeysInPlace)
{
    RadioProcess client;
    RadioProcess::Options options = radio(*s_pService, "fakesink sync=true", {});
    options.terminal = true;
    options.columns = 60;
    ASSERT_TRUE(client.start(options));
    ASSERT_TRUE(client.waitForOutput("\u25B6 ")) << client.output();
    // Time, bar and volume once the track's length is known.
    const std::regex playing("\r\033\\[K  [0-9]+:[0-9]{2} / [0-9]+:[0-9]{2}  (\u2588|\u2591)+  vol 75%\r");
    ASSERT_TRUE(client.waitForOutput("vol 75%")) << client.output();
    // Early drawings can lack the time and bar while the track length is unknown. This waits for
    // up to 100 more redraws, two seconds each, until a full line matches.
    ASSERT_TRUE([&] {
        for (int i = 0; i < 100 && !std::regex_search(client.output(), playing); ++i)
            client.waitForOutputAfter(client.outputSize(), kRedraw, std::chrono::seconds(2));
        return std::regex_search(client.output(), playing);
    }()) << client.output();

    // Each volume key moves the volume by 15, capped at 100: 75 to 90, 90 to 100, then 85, 70 and
    // 55. The two spaces pause and then resume, and " paused" disappears from the line.
    const struct
    {
        const char* keys;
        const char* shows;
    } steps[] = {
        {")", "vol 90%"},      {"\033[A", "vol 100%"},   {"\033[B", "vol 85%"}, {"(", "vol 70%"},
        {"\033OB", "vol 55%"}, {" ", "vol 55%  paused"}, {" ", "vol 55%\r"},
    };
    for (const auto& step : steps) {
        // The mark is taken before typing, so only output written after the key can satisfy the
        // wait.
        const std::size_t mark = client.outputSize();
        client.type(step.keys);
        EXPECT_TRUE(client.waitForOutputAfter(mark, step.shows)) << step.keys << "\n" << client.output();
    }
    client.type("q");
    EXPECT_EQ(client.wait(), 0) << client.output();

    // Every drawing of the line fits the 60 columns, so the terminal never wraps it. (Where the line is
    // taken away for a full line, that line ends with a line feed and may be as long as it is.)
    const std::string output = client.output();
    std::size_t drawings = 0;
    // For each redraw, the text up to the next CR or LF is measured. Text that ends in a line feed
    // is a full line and is skipped. Otherwise it must be under 60 code points, so a multi-byte
    // bar character counts as one.
    for (std::size_t at = 0; (at = output.find(kRedraw, at)) != std::string::npos;) {
        at += std::string(kRedraw).size();
        const std::size_t end = output.find_first_of("\r\n", at);
        if (end == std::string::npos || output.compare(end, 2, "\r\n") == 0 || output[end] == '\n')
            continue;
        ++drawings;
        EXPECT_LT(toCodePoints(output.substr(at, end - at)).size(), 60u) << output.substr(at, end - at);
    }
    // At least one drawing must have been measured, so the width check is not vacuous.
    EXPECT_GT(drawings, 0u);
}

TEST_F(TerminalStatusLine, OnlyOnATerminalAndNotWhenTurnedOff)
{
    const struct
    {
        const char* name;
        bool terminal;
        bool noStatus;
        bool drawn;
    } cases[] = {
        {"a terminal", true, false, true},
        {"a terminal, --no-status", true, true, false},
        {"a pipe", false, false, false},
    };
    // Short tracks, played as fast as they arrive: only whether the line is drawn matters here.
    ServiceProcess::Options shortTracks;
    shortTracks.trackSeconds = 2;
    shortTracks.extraArgs = {"--prefetch-media", "off"};
    ServiceProcess service(shortTracks);
    std::string error;
    ASSERT_TRUE(service.start(&error)) << error;
    // Each case runs a new client for two tracks. "vol 75%" and the erase sequence must both
    // appear exactly when the case expects the line to be drawn.
    for (const auto& c : cases) {
        RadioProcess client;
        RadioProcess::Options options = radio(service, "fakesink", {"--quit-after", "2"});
        if (c.noStatus)
            options.args.push_back("--no-status");
        options.terminal = c.terminal;
        ASSERT_TRUE(client.start(options)) << c.name;
        EXPECT_EQ(client.wait(), 0) << c.name << "\n" << client.output();
        const std::string output = client.output();
        EXPECT_NE(output.find("\u25B6 "), std::string::npos) << c.name << "\n" << output;
        EXPECT_EQ(output.find("vol 75%") != std::string::npos, c.drawn) << c.name << "\n" << output;
        EXPECT_EQ(output.find("\033[K") != std::string::npos, c.drawn) << c.name << "\n" << output;
    }
}

} // namespace
