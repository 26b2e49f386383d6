#include "tests/support/RadioProcess.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TempFolder.h"

#include "base/BuildPaths.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>

namespace {

struct Outcome
{
    int status = -1;
    std::string output;
};

// Runs the client with standard input from /dev/null, as a script or a service manager would.
Outcome runClient(const std::string& arguments, const std::string& environment = "",
                  const std::string& timeLimit = "120")
{
    // The time limit keeps a radio that plays on from holding up the suite; one that does not end on
    // its signal is killed 20 s later, so that the test fails with its output rather than hangs.
    const std::string command = environment + " timeout -k 20 " + timeLimit + " " + buildDir() + "/velmara " +
                                arguments + " </dev/null 2>&1";
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return outcome;
    std::array<char, 4096> chunk{};
    while (std::size_t got = fread(chunk.data(), 1, chunk.size(), pipe))
        outcome.output.append(chunk.data(), got);
    const int status = pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

std::size_t countLines(const std::string& text, const std::string& prefix)
{
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find(prefix, at)) != std::string::npos; at += prefix.size())
        ++count;
    return count;
}

TEST(CommandLine, VersionHelpAndBadUsage)
{
    Outcome version = runClient("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output.substr(0, version.output.find('\n')), "1.0.25");
    EXPECT_NE(version.output.find("resources: "), std::string::npos);

    Outcome help = runClient("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--quit-after"), std::string::npos);

    Outcome unknown = runClient("--no-such-option");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.output.find("unknown option '--no-such-option'"), std::string::npos);

    TempFolder folder;
    const std::string config = folder.write("bad.conf", "host = x\nhttp_port = many\n");
    Outcome badConfig = runClient("--config " + config);
    EXPECT_EQ(badConfig.status, 2);
    EXPECT_NE(badConfig.output.find(config + ":2:"), std::string::npos) << badConfig.output;
}

class TerminalRadio : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_pService = std::make_unique<velmara::testing::ServiceProcess>();
        std::string error;
        ASSERT_TRUE(s_pService->start(&error)) << error;
    }
    static void TearDownTestSuite() { s_pService.reset(); }

    static std::string serviceArguments(const velmara::testing::ServiceProcess& service = *s_pService)
    {
        return "--terminal --host 127.0.0.1 --http-port " + std::to_string(service.httpPort()) +
               " --https-port " + std::to_string(service.httpsPort()) + " --ca " + service.caFile() +
               " --audio-sink fakesink --quit-after 2";
    }
    // Each test is a handset of its own, with its own registry.
    std::string environment() const
    {
        return "XDG_STATE_HOME=" + m_folder.file("state") + " XDG_DATA_HOME=" + m_folder.file("data") +
               " XDG_CONFIG_HOME=" + m_folder.file("config") +
               " VELMARA_PASSWORD=" + s_pService->demoPassword();
    }

    TempFolder m_folder;
    static std::unique_ptr<velmara::testing::ServiceProcess> s_pService;
};

std::unique_ptr<velmara::testing::ServiceProcess> TerminalRadio::s_pService;

TEST_F(TerminalRadio, PlaysTheNamedStationForTheGivenNumberOfTracks)
{
    const Outcome run = runClient(serviceArguments() + " --user " + s_pService->demoEmail() +
                                      " --station Medleycast --quit-after 3",
                                  environment());
    // The last option wins: three tracks, not the two of the common arguments.
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Station: Medleycast"), std::string::npos) << run.output;
    EXPECT_GE(countLines(run.output, "\u25B6 "), 3u) << run.output;
    // Nothing but track lines and notices: the password never shows.
    EXPECT_EQ(run.output.find(s_pService->demoPassword()), std::string::npos);
}

// Without a session bus neither media controls nor notifications can show album art, so a radio
// playing there neither downloads nor decodes any.
TEST_F(TerminalRadio, WithoutASessionBusNoAlbumArtIsFetched)
{
    const std::string artPath = "/media/art/";
    const std::size_t artBefore = countLines(s_pService->logText(), artPath);
    const Outcome run =
        runClient(serviceArguments() + " --user " + s_pService->demoEmail(),
                  "env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY XDG_RUNTIME_DIR=" + m_folder.file("run") + " " +
                      environment());
    EXPECT_EQ(run.status, 0) << run.output;
    ASSERT_GE(countLines(run.output, "\u25B6 "), 2u) << run.output;
    EXPECT_EQ(countLines(s_pService->logText(), artPath), artBefore) << s_pService->logText();
}

TEST_F(TerminalRadio, UsageProblemsAndFailuresHaveTheirOwnStatus)
{
    const Outcome noStation =
        runClient(serviceArguments() + " --user " + s_pService->demoEmail() + " --station 'No Such Station'",
                  environment());
    EXPECT_EQ(noStation.status, 2) << noStation.output;
    EXPECT_NE(noStation.output.find("no station named 'No Such Station'"), std::string::npos);

    // A service that has never seen this handset stands in for one that is not linked.
    velmara::testing::ServiceProcess fresh;
    std::string error;
    ASSERT_TRUE(fresh.start(&error)) << error;
    const Outcome wrongPassword = runClient(serviceArguments(fresh) + " --user " + fresh.demoEmail(),
                                            environment() + " VELMARA_PASSWORD=wrong-password");
    EXPECT_EQ(wrongPassword.status, 1) << wrongPassword.output;
    EXPECT_NE(wrongPassword.output.find("We didn't recognize your email address or password"),
              std::string::npos);

    const Outcome nobody = runClient(serviceArguments(fresh), environment());
    EXPECT_EQ(nobody.status, 2) << nobody.output;
    EXPECT_NE(nobody.output.find("--user EMAIL"), std::string::npos);

    const Outcome down = runClient(
        "--terminal --host 127.0.0.1 --http-port 9 --https-port 9 --connect-timeout 2", environment());
    EXPECT_EQ(down.status, 1) << down.output;
    EXPECT_NE(down.output.find("network communication difficulties"), std::string::npos) << down.output;
}

// The service goes away while a station plays and comes back on the same ports a little later, as
// after a restart: the radio keeps the station, says when it tries again, and plays on by itself.
TEST_F(TerminalRadio, AnOutageWhileAStationPlaysIsRiddenOut)
{
    velmara::testing::ServiceProcess::Options options;
    options.extraArgs = {"--playlist-size", "2", "--ad-every", "0"};
    velmara::testing::ServiceProcess service(options);
    std::string error;
    ASSERT_TRUE(service.start(&error)) << error;

    velmara::testing::RadioProcess radio;
    velmara::testing::RadioProcess::Options run;
    run.args = {"--terminal",
                "--host",
                "127.0.0.1",
                "--http-port",
                std::to_string(service.httpPort()),
                "--https-port",
                std::to_string(service.httpsPort()),
                "--ca",
                service.caFile(),
                "--audio-sink",
                "fakesink sync=true",
                "--user",
                service.demoEmail(),
                "--quit-after",
                "6"};
    run.environment = {{"XDG_STATE_HOME", m_folder.file("state")},
                       {"XDG_DATA_HOME", m_folder.file("data")},
                       {"XDG_CONFIG_HOME", m_folder.file("config")},
                       {"XDG_CACHE_HOME", m_folder.file("cache")},
                       {"VELMARA_PASSWORD", service.demoPassword()}};
    ASSERT_TRUE(radio.start(run));
    ASSERT_TRUE(radio.waitForOutput("\u25B6 ")) << radio.output();

    service.stop();
    ASSERT_TRUE(radio.waitForOutput("Reconnecting\u2026 next try in 1 s")) << radio.output();
    ASSERT_TRUE(radio.waitForOutput("Reconnecting\u2026 next try in 2 s")) << radio.output();
    velmara::testing::ServiceProcess::Options again = options;
    again.dataDir = service.dataDir();
    again.extraArgs.insert(again.extraArgs.end(), {"--http-port", std::to_string(service.httpPort()),
                                                   "--https-port", std::to_string(service.httpsPort())});
    velmara::testing::ServiceProcess restarted(again);
    ASSERT_TRUE(restarted.start(&error)) << error;

    EXPECT_EQ(radio.wait(), 0) << radio.output();
    const std::string output = radio.output();
    EXPECT_EQ(output.find("network communication difficulties"), std::string::npos) << output;
    EXPECT_EQ(countLines(output, "\u25B6 "), 6u) << output;
}

TEST_F(TerminalRadio, QuittingWhileARequestStallsEndsAtOnce)
{
    // The playlist never comes (within the test), and the listener quits while waiting for it.
    velmara::testing::ServiceProcess stalled;
    std::string error;
    ASSERT_TRUE(stalled.start(&error)) << error;
    httplib::Client admin("127.0.0.1", stalled.httpPort());
    const auto response =
        admin.Post("/admin/fault", R"({"method": "station.getPlaylist", "delayMs": 60000, "count": 5})",
                   "application/json");
    ASSERT_TRUE(response && response->status == 200);

    const auto started = std::chrono::steady_clock::now();
    const Outcome run = runClient(serviceArguments(stalled) + " --user " + stalled.demoEmail(),
                                  environment() + " VELMARA_PASSWORD=" + stalled.demoPassword(),
                                  "--preserve-status -s TERM 4");
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Station: "), std::string::npos) << run.output;
    // Far below the stall: the quit did not wait for the request to give up.
    EXPECT_LT(seconds, 30) << run.output;
}

} // namespace
