#include "tests/support/RadioProcess.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TempFolder.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

using velmara::testing::RadioProcess;
using velmara::testing::ServiceProcess;
using velmara::testing::SessionBus;

constexpr const char* kBusName = "org.mpris.MediaPlayer2.velmara";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr const char* kSkipRefused = "Sorry, you may only skip six times per hour.";

// Polls until the condition holds; false when the time runs out first.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

struct Run
{
    int status = -1;
    std::string output;
};

// playerctl, the desktop's own media-control client, on the private bus.
Run playerctl(const SessionBus& bus, const std::string& arguments)
{
    const std::string command =
        "DBUS_SESSION_BUS_ADDRESS='" + bus.address() + "' playerctl --player=velmara " + arguments + " 2>&1";
    Run run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> chunk{};
    while (std::size_t got = fread(chunk.data(), 1, chunk.size(), pipe))
        run.output.append(chunk.data(), got);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    while (!run.output.empty() && run.output.back() == '\n')
        run.output.pop_back();
    return run;
}

// What playerctl leaves out: the player's properties and methods, read and called as any client would.
class PlayerObject
{
public:
    explicit PlayerObject(const SessionBus& bus)
    {
        m_pConnection = g_dbus_connection_new_for_address_sync(
            bus.address().c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }
    ~PlayerObject()
    {
        if (m_pConnection)
            g_object_unref(m_pConnection);
    }
    PlayerObject(const PlayerObject&) = delete;
    PlayerObject& operator=(const PlayerObject&) = delete;

    // The property's boolean value; false also when it cannot be read.
    bool flag(const char* interface, const char* name) const
    {
        GVariant* value = get(interface, name);
        const bool result =
            value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
        if (value)
            g_variant_unref(value);
        return result;
    }

    // Calls a method without arguments (or with those given); the error's text, empty on success.
    std::string call(const char* interface, const char* method, GVariant* arguments = nullptr) const
    {
        GError* error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_sync(m_pConnection, kBusName, "/org/mpris/MediaPlayer2", interface, method,
                                        arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        if (reply) {
            g_variant_unref(reply);
            return "";
        }
        std::string text = error ? error->message : "failed";
        g_clear_error(&error);
        return text;
    }

    // Sets a property as any client would; the error's text, empty on success.
    std::string set(const char* interface, const char* name, GVariant* value) const
    {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(m_pConnection, kBusName, "/org/mpris/MediaPlayer2",
                                                      "org.freedesktop.DBus.Properties", "Set",
                                                      g_variant_new("(ssv)", interface, name, value), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        if (reply) {
            g_variant_unref(reply);
            return "";
        }
        std::string text = error ? error->message : "failed";
        g_clear_error(&error);
        return text;
    }

private:
    GVariant* get(const char* interface, const char* name) const
    {
        if (!m_pConnection)
            return nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            m_pConnection, kBusName, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 10000,
            nullptr, nullptr);
        if (!reply)
            return nullptr;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }

    GDBusConnection* m_pConnection = nullptr;
};

struct Metadata
{
    std::string title;
    std::string artist;
    std::string album;
    std::string artUrl;
    std::string trackId;
};

Metadata metadata(const SessionBus& bus)
{
    const Run run = playerctl(
        bus, "metadata --format "
             "'{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{mpris:artUrl}}|{{mpris:trackid}}'");
    Metadata data;
    if (run.status != 0)
        return data;
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t bar; (bar = run.output.find('|', from)) != std::string::npos; from = bar + 1)
        fields.push_back(run.output.substr(from, bar - from));
    fields.push_back(run.output.substr(from));
    if (fields.size() == 5)
        data = {fields[0], fields[1], fields[2], fields[3], fields[4]};
    return data;
}

// The last track line the radio printed: "▶ title — artist (album)".
std::string lastTrackLine(const std::string& output)
{
    const std::size_t start = output.rfind("\u25B6 ");
    if (start == std::string::npos)
        return "";
    return output.substr(start, output.find('\n', start) - start);
}

unsigned modeOf(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

class MediaControls : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Tracks long enough that none ends by itself while a test looks at it, and no audio ads,
        // which cannot be skipped. Each track's audio is made when it is asked for, at full priority:
        // made ahead at low priority, a busy machine can hold the request up past the player's timeout.
        ServiceProcess::Options options;
        options.trackSeconds = 30;
        options.extraArgs = {"--ad-every", "0", "--prefetch-media", "off"};
        s_pService = std::make_unique<ServiceProcess>(options);
        std::string error;
        ASSERT_TRUE(s_pService->start(&error)) << error;
    }
    static void TearDownTestSuite() { s_pService.reset(); }

    // Plays in real time into a silent sink, as a listener hears it.
    RadioProcess::Options radio(const ServiceProcess& service, const std::vector<std::string>& extra) const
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
                        "fakesink sync=true",
                        "--user",
                        service.demoEmail(),
                        "--station",
                        "Medleycast"};
        options.args.insert(options.args.end(), extra.begin(), extra.end());
        options.environment = {{"XDG_STATE_HOME", m_folder.file("state")},
                               {"XDG_DATA_HOME", m_folder.file("data")},
                               {"XDG_CONFIG_HOME", m_folder.file("config")},
                               {"XDG_CACHE_HOME", m_folder.file("cache")},
                               {"VELMARA_PASSWORD", service.demoPassword()}};
        return options;
    }

    TempFolder m_folder;
    static std::unique_ptr<ServiceProcess> s_pService;
};

std::unique_ptr<ServiceProcess> MediaControls::s_pService;

TEST_F(MediaControls, PlayerctlSeesTheTrackAndDrivesTheRadio)
{
    SessionBus bus;
    std::string error;
    ASSERT_TRUE(bus.start(&error)) << error;
    RadioProcess client;
    RadioProcess::Options options = radio(*s_pService, {});
    options.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    ASSERT_TRUE(client.start(options));
    ASSERT_TRUE(client.waitForOutput("\u25B6 ")) << client.output();
    PlayerObject player(bus);

    // The playing track, as the radio printed it, with its art in a private file.
    Metadata now;
    ASSERT_TRUE(eventually([&] {
        now = metadata(bus);
        return !now.artUrl.empty() && playerctl(bus, "status").output == "Playing";
    })) << client.output();
    EXPECT_EQ(lastTrackLine(client.output()),
              "\u25B6 " + now.title + " \u2014 " + now.artist + " (" + now.album + ")");
    const std::string cache = m_folder.file("cache") + "/velmara";
    ASSERT_EQ(now.artUrl.rfind("file://" + cache + "/", 0), 0u) << now.artUrl;
    const std::string artPath = now.artUrl.substr(std::string("file://").size());
    EXPECT_EQ(TempFolder::read(artPath).substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(modeOf(artPath), 0600u);
    EXPECT_EQ(modeOf(cache), 0700u);
    EXPECT_FALSE(player.flag(kPlayer, "CanGoPrevious"));
    EXPECT_FALSE(player.flag(kPlayer, "CanSeek"));

    // Pause and play: the player follows, and the track stays.
    EXPECT_EQ(playerctl(bus, "play-pause").status, 0);
    EXPECT_TRUE(eventually([&] { return playerctl(bus, "status").output == "Paused"; }));
    EXPECT_EQ(playerctl(bus, "play-pause").status, 0);
    EXPECT_TRUE(eventually([&] { return playerctl(bus, "status").output == "Playing"; }));
    EXPECT_EQ(metadata(bus).trackId, now.trackId);

    // The session's volume, read back from the session.
    EXPECT_EQ(playerctl(bus, "volume 0.5").status, 0);
    EXPECT_TRUE(eventually([&] { return playerctl(bus, "volume").output == "0.500000"; }))
        << playerctl(bus, "volume").output;
    // A volume that is not a number is refused, and the one set stands.
    for (const double notANumber :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        EXPECT_NE(player.set(kPlayer, "Volume", g_variant_new_double(notANumber)).find("InvalidArgs"),
                  std::string::npos)
            << notANumber;
    }
    EXPECT_EQ(playerctl(bus, "volume").output, "0.500000");

    // A radio cannot go back or jump.
    EXPECT_NE(playerctl(bus, "previous").status, 0);
    EXPECT_FALSE(player.call(kPlayer, "Seek", g_variant_new("(x)", G_GINT64_CONSTANT(10000000))).empty());
    EXPECT_EQ(metadata(bus).trackId, now.trackId);

    // Six skips in the hour move on, each to another track.
    for (int skip = 1; skip <= 6; ++skip) {
        ASSERT_TRUE(eventually([&] { return player.flag(kPlayer, "CanGoNext"); })) << "skip " << skip;
        const std::string before = metadata(bus).trackId;
        EXPECT_EQ(playerctl(bus, "next").status, 0);
        ASSERT_TRUE(eventually([&] {
            const std::string after = metadata(bus).trackId;
            return !after.empty() && after != before;
        })) << "skip "
            << skip << "\n"
            << client.output();
    }
    EXPECT_EQ(client.output().find(kSkipRefused), std::string::npos);

    // The seventh changes nothing; the radio says why.
    ASSERT_TRUE(eventually([&] { return player.flag(kPlayer, "CanGoNext"); }));
    const std::string kept = metadata(bus).trackId;
    const std::size_t mark = client.outputSize();
    EXPECT_EQ(playerctl(bus, "next").status, 0);
    ASSERT_TRUE(client.waitForOutputAfter(mark, kSkipRefused)) << client.output();
    EXPECT_EQ(metadata(bus).trackId, kept);
    EXPECT_EQ(playerctl(bus, "status").output, "Playing");

    // Quit ends the radio cleanly, and its art goes with it.
    const std::string lastArt = metadata(bus).artUrl.substr(std::string("file://").size());
    EXPECT_EQ(player.call("org.mpris.MediaPlayer2", "Quit"), "");
    EXPECT_EQ(client.wait(), 0) << client.output();
    EXPECT_FALSE(std::filesystem::exists(lastArt)) << lastArt;
}

TEST_F(MediaControls, WithoutASessionBusTheRadioPlaysOn)
{
    // Short tracks, played as fast as they arrive.
    ServiceProcess::Options shortTracks;
    shortTracks.trackSeconds = 2;
    shortTracks.extraArgs = {"--prefetch-media", "off"};
    ServiceProcess service(shortTracks);
    std::string error;
    ASSERT_TRUE(service.start(&error)) << error;
    RadioProcess client;
    RadioProcess::Options options =
        radio(service, {"--quit-after", "2", "--log", m_folder.file("radio.log")});
    *std::find(options.args.begin(), options.args.end(), "fakesink sync=true") = "fakesink";
    // A plain console: no bus address, no display to start one on, an empty runtime folder.
    std::filesystem::create_directory(m_folder.file("runtime"));
    options.environment["XDG_RUNTIME_DIR"] = m_folder.file("runtime");
    options.environment["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
    options.environment["DISPLAY"] = std::nullopt;
    options.environment["WAYLAND_DISPLAY"] = std::nullopt;
    ASSERT_TRUE(client.start(options));
    EXPECT_EQ(client.wait(), 0) << client.output();

    std::size_t tracks = 0;
    const std::string output = client.output();
    for (std::size_t at = 0; (at = output.find("\u25B6 ", at)) != std::string::npos; ++at)
        ++tracks;
    EXPECT_EQ(tracks, 2u) << output;
    const std::string log = TempFolder::read(m_folder.file("radio.log"));
    std::size_t said = 0;
    for (std::size_t at = 0; (at = log.find("MPRIS: no session bus", at)) != std::string::npos; ++at)
        ++said;
    EXPECT_EQ(said, 1u) << log;
}

} // namespace
