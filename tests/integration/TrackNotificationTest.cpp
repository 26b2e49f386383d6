/*
 * Runs the terminal radio client against one shared service process and a private session bus,
 * with a minimal notification server on that bus that records every call it gets. Each test starts
 * its own SessionBus and takes the notification name with NotificationServer::start(). It then
 * launches a RadioProcess whose environment points at that bus and at folders of the test's own,
 * and compares what the server recorded with the track lines the client printed. The service
 * process is created once for the suite and torn down after its last test.
 */
#include "app/desktop/GLibThread.h"
#include "tests/support/RadioProcess.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TempFolder.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using velmara::testing::RadioProcess;
using velmara::testing::ServiceProcess;
using velmara::testing::SessionBus;

// Introspection data for the standard notification interface; the Notify arguments are, in order,
// app name, replaced id, icon, summary, body, actions, hints and timeout, and onCall unpacks them
// in that order.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="Notify">
      <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
      <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/>
      <arg direction="out" type="u"/>
    </method>
    <method name="CloseNotification"><arg direction="in" type="u"/></method>
    <method name="GetServerInformation">
      <arg direction="out" type="s"/><arg direction="out" type="s"/><arg direction="out" type="s"/>
      <arg direction="out" type="s"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

// A desktop's notification server, as small as the protocol allows: it shows nothing and keeps what
// it was asked, on a GLib thread of its own. Whether a notification's image file exists is checked
// the moment it arrives, as a real server would load it then.
class NotificationServer
{
public:
    struct Notification
    {
        // Zero when the client asked for a new notification rather than replacing an existing one.
        std::uint32_t replacesId = 0;
        // The id this server answered with; it stays 0 when the server is set never to answer.
        std::uint32_t id = 0;
        std::string summary;
        std::string body;
        // The image-path hint exactly as sent; imageExists tells whether the file that URI names
        // was on disk when Notify arrived.
        std::string imagePath;
        bool imageExists = false;
    };

    // A server that does not answer takes every notification and never replies, as a desktop service
    // that hangs does.
    enum class Answers
    {
        Always,
        Never
    };

    explicit NotificationServer(std::string address, Answers answers = Answers::Always)
        : m_strAddress(std::move(address)), m_answers(answers), m_thread("notify-server")
    {
        // The thread runs from construction onward, so both start() and the destructor can post
        // work to it.
        m_thread.start();
    }
    ~NotificationServer()
    {
        // Runs on the server's thread before the thread stops: each held invocation is answered
        // with an error, which also releases it, and then the connection is closed and dropped.
        m_thread.post([this] {
            for (GDBusMethodInvocation* held : m_aHeld)
                g_dbus_method_invocation_return_dbus_error(held, "org.freedesktop.DBus.Error.Failed", "gone");
            if (m_pConnection) {
                g_dbus_connection_close_sync(m_pConnection, nullptr, nullptr);
                g_object_unref(m_pConnection);
            }
        });
        m_thread.stop();
    }

    // Connects and takes the server's name; false when either fails.
    bool start()
    {
        // connect() sets m_bStarted even when it fails, so this wait does not hang when the bus
        // cannot be reached.
        m_thread.post([this] { connect(); });
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_bStarted; });
        return m_bNamed;
    }

    std::vector<Notification> notifications() const
    {
        std::lock_guard lock(m_mutex);
        // Returns a copy taken under the lock, because onCall appends from the server's thread.
        return m_aNotifications;
    }
    std::vector<std::uint32_t> closed() const
    {
        std::lock_guard lock(m_mutex);
        return m_aClosed;
    }

private:
    void connect()
    {
        // Authenticates as a client and registers with the bus, so the connection has a unique
        // name before it asks for a well-known one.
        m_pConnection = g_dbus_connection_new_for_address_sync(
            m_strAddress.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        bool named = false;
        if (m_pConnection) {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
            // this is passed as user data and comes back as self in onCall.
            static const GDBusInterfaceVTable vtable = {&NotificationServer::onCall, nullptr, nullptr, {}};
            g_dbus_connection_register_object(m_pConnection, "/org/freedesktop/Notifications",
                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
            // The registration holds its own reference to the interface info, so the node can be
            // released right away.
            g_dbus_node_info_unref(node);
            // RequestName is sent with flag 4, do not queue; only a reply of 1, primary owner,
            // counts as named, so a name already held elsewhere makes start() return false.
            GVariant* reply = g_dbus_connection_call_sync(
                m_pConnection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (reply) {
                guint32 answer = 0;
                g_variant_get(reply, "(u)", &answer);
                g_variant_unref(reply);
                named = answer == 1;
            }
        }
        std::lock_guard lock(m_mutex);
        m_bStarted = true;
        m_bNamed = named;
        m_changed.notify_all();
    }

    // Dispatches on the method name; every call except a held Notify is answered before this
    // returns.
    static void onCall(GDBusConnection* connection, const char*, const char*, const char*, const char* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, void* self)
    {
        auto& server = *static_cast<NotificationServer*>(self);
        const std::string name = method;
        if (name == "GetCapabilities") {
            const char* capabilities[] = {"body", "body-markup", "icon-static", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(ssss)", "test", "velmara-tests", "1.0", "1.2"));
        } else if (name == "Notify") {
            const gchar* summary = nullptr;
            const gchar* body = nullptr;
            guint32 replaces = 0;
            GVariant* hints = nullptr;
            // &s and ^a&s borrow strings from parameters, and they are copied into the
            // Notification here; null pointers skip the app name, icon, actions and timeout, while
            // @a{sv} returns a reference that is released below.
            g_variant_get(parameters, "(&su&s&s&s^a&s@a{sv}i)", nullptr, &replaces, nullptr, &summary, &body,
                          nullptr, &hints, nullptr);
            Notification notification;
            notification.replacesId = replaces;
            notification.summary = summary;
            notification.body = body;
            const gchar* image = nullptr;
            // g_filename_from_uri returns null for anything that is not a file URI, so such a path
            // counts as missing.
            if (g_variant_lookup(hints, "image-path", "&s", &image)) {
                notification.imagePath = image;
                gchar* file = g_filename_from_uri(image, nullptr, nullptr);
                notification.imageExists = file && std::filesystem::exists(file);
                g_free(file);
            }
            g_variant_unref(hints);
            // Held invocations keep the caller waiting; they are answered only in the destructor.
            if (server.m_answers == Answers::Never) {
                std::lock_guard lock(server.m_mutex);
                server.m_aNotifications.push_back(notification);
                server.m_aHeld.push_back(invocation);
                return;
            }
            {
                std::lock_guard lock(server.m_mutex);
                // A replacement keeps the id it names; otherwise ids count up from 1, so the first
                // new notification gets 1 and the next new one gets 2.
                notification.id = replaces != 0 ? replaces : ++server.m_uLastId;
                server.m_aNotifications.push_back(notification);
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", notification.id));
        } else if (name == "CloseNotification") {
            guint32 id = 0;
            g_variant_get(parameters, "(u)", &id);
            {
                std::lock_guard lock(server.m_mutex);
                server.m_aClosed.push_back(id);
            }
            // A null value answers with an empty reply, and NotificationClosed then follows with
            // reason 3, closed by a call to CloseNotification, broadcast because no destination is
            // given.
            g_dbus_method_invocation_return_value(invocation, nullptr);
            g_dbus_connection_emit_signal(connection, nullptr, "/org/freedesktop/Notifications",
                                          "org.freedesktop.Notifications", "NotificationClosed",
                                          g_variant_new("(uu)", id, 3u), nullptr);
        }
    }

    const std::string m_strAddress;
    const Answers m_answers;
    std::vector<GDBusMethodInvocation*> m_aHeld; // the server's thread only
    GLibThread m_thread;
    GDBusConnection* m_pConnection = nullptr; // the server's thread only
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Written once by connect() and read by start(), both under m_mutex.
    bool m_bStarted = false;
    bool m_bNamed = false;
    // The last id handed out; 0 before the first answered Notify.
    std::uint32_t m_uLastId = 0;
    std::vector<Notification> m_aNotifications;
    std::vector<std::uint32_t> m_aClosed;
};

// "▶ title — artist (album)" lines, in order.
std::vector<std::string> trackTitles(const std::string& output)
{
    // Each "▶ " marker starts a title that ends at the next " — "; for "▶ Song — Artist (Album)"
    // the title is "Song". If no dash follows, find returns npos and substr keeps the rest of the
    // output.
    std::vector<std::string> titles;
    for (std::size_t at = 0; (at = output.find("\u25B6 ", at)) != std::string::npos;) {
        at += std::string("\u25B6 ").size();
        titles.push_back(output.substr(at, output.find(" \u2014 ", at) - at));
    }
    return titles;
}

class TrackNotifications : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ServiceProcess::Options options;
        // Three-second tracks keep a three-track run short, even though it plays at real-time
        // pace.
        options.trackSeconds = 3;
        // Made when asked for, as in MediaControlsTest.cpp.
        options.extraArgs = {"--ad-every", "0", "--prefetch-media", "off"};
        // One service for the whole suite; every test logs in as its demo user.
        s_pService = std::make_unique<ServiceProcess>(options);
        std::string error;
        ASSERT_TRUE(s_pService->start(&error)) << error;
    }
    static void TearDownTestSuite() { s_pService.reset(); }

    // Tracks play in real time, so each has the time to fetch its art as it would for a listener.
    RadioProcess::Options radio(const SessionBus& bus, const std::vector<std::string>& extra) const
    {
        RadioProcess::Options options;
        options.args = {"--terminal",
                        "--host",
                        "127.0.0.1",
                        "--http-port",
                        std::to_string(s_pService->httpPort()),
                        "--https-port",
                        std::to_string(s_pService->httpsPort()),
                        "--ca",
                        s_pService->caFile(),
                        "--audio-sink",
                        "fakesink sync=true",
                        "--user",
                        s_pService->demoEmail()};
        options.args.insert(options.args.end(), extra.begin(), extra.end());
        // Each test's state, data, config and cache live under its own folder, so the art cache
        // path checked later is known and runs share no cached art; the bus address sends the
        // client's notifications to this test's bus only.
        options.environment = {
            {"XDG_STATE_HOME", m_folder.file("state")},       {"XDG_DATA_HOME", m_folder.file("data")},
            {"XDG_CONFIG_HOME", m_folder.file("config")},     {"XDG_CACHE_HOME", m_folder.file("cache")},
            {"VELMARA_PASSWORD", s_pService->demoPassword()}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
        return options;
    }

    TempFolder m_folder;
    static std::unique_ptr<ServiceProcess> s_pService;
};

std::unique_ptr<ServiceProcess> TrackNotifications::s_pService;

TEST_F(TrackNotifications, EachTrackReplacesTheOneNotificationWithItsArt)
{
    SessionBus bus;
    std::string error;
    ASSERT_TRUE(bus.start(&error)) << error;
    NotificationServer server(bus.address());
    ASSERT_TRUE(server.start());

    RadioProcess client;
    // The run has to end by itself with status 0 after printing exactly three track lines.
    ASSERT_TRUE(client.start(radio(bus, {"--notify", "--quit-after", "3"})));
    ASSERT_EQ(client.wait(), 0) << client.output();
    const std::vector<std::string> titles = trackTitles(client.output());
    ASSERT_EQ(titles.size(), 3u) << client.output();

    const std::vector<NotificationServer::Notification> shown = server.notifications();
    ASSERT_FALSE(shown.empty());
    // One notification, replaced each time rather than a new one stacked on it.
    const std::uint32_t id = shown.front().id;
    EXPECT_EQ(shown.front().replacesId, 0u);
    for (std::size_t i = 1; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].replacesId, id) << i;
        EXPECT_EQ(shown[i].id, id) << i;
    }
    // Every track in the order played, each last shown with its art, which existed when it was shown.
    std::vector<std::string> announced;
    // Consecutive notifications with the same summary are one track whose notification was
    // updated, so only changes of summary count as a new announcement.
    for (const auto& notification : shown) {
        if (announced.empty() || announced.back() != notification.summary)
            announced.push_back(notification.summary);
    }
    EXPECT_EQ(announced, titles);
    // The art file is expected under the cache folder set through XDG_CACHE_HOME.
    const std::string cache = "file://" + m_folder.file("cache") + "/velmara/";
    for (const std::string& title : titles) {
        const auto last = std::find_if(shown.rbegin(), shown.rend(), [&](const auto& notification) {
            return notification.summary == title;
        });
        ASSERT_NE(last, shown.rend());
        // rfind starting at position 0 can only match at the start, so a result of 0 means
        // imagePath begins with the cache URI.
        EXPECT_EQ(last->imagePath.rfind(cache, 0), 0u) << title << ": " << last->imagePath;
        EXPECT_TRUE(last->imageExists) << title;
        EXPECT_FALSE(last->body.empty()) << title;
    }
    // Taken away when the radio ends.
    EXPECT_EQ(server.closed(), std::vector<std::uint32_t>{id});
}

// The service takes the notification and never answers. The radio must still end on SIGTERM at
// once: a D-Bus call's default wait is 25 s, twice over with the closing call, so an end well within
// that shows that nothing waited for the service.
TEST_F(TrackNotifications, ANotificationServiceThatNeverAnswersDoesNotHoldUpTheEnd)
{
    SessionBus bus;
    std::string error;
    ASSERT_TRUE(bus.start(&error)) << error;
    NotificationServer server(bus.address(), NotificationServer::Answers::Never);
    ASSERT_TRUE(server.start());

    RadioProcess client;
    ASSERT_TRUE(client.start(radio(bus, {"--notify"})));
    // Polls every 20 ms for up to 60 seconds, until the first Notify is held.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (server.notifications().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(server.notifications().empty()) << client.output();

    // SIGTERM is sent while that Notify call is still unanswered.
    ASSERT_EQ(::kill(client.pid(), SIGTERM), 0);
    // 15 s is well under the 25 s that even one unanswered call could wait.
    EXPECT_EQ(client.wait(std::chrono::seconds(15)), 0) << client.output();
}

TEST_F(TrackNotifications, TheTerminalRadioAnnouncesNothingUnlessAsked)
{
    SessionBus bus;
    std::string error;
    ASSERT_TRUE(bus.start(&error)) << error;
    NotificationServer server(bus.address());
    ASSERT_TRUE(server.start());

    RadioProcess client;
    // No --notify here; the single track line shows the client did play, so an empty record means
    // it made no announcement.
    ASSERT_TRUE(client.start(radio(bus, {"--quit-after", "1"})));
    ASSERT_EQ(client.wait(), 0) << client.output();
    EXPECT_EQ(trackTitles(client.output()).size(), 1u) << client.output();
    EXPECT_TRUE(server.notifications().empty());
}

} // namespace
