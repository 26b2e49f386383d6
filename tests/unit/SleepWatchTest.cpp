/*
 * Checks that SleepWatch turns logind's wake announcement into UM_RESUMED on a queue. A private
 * bus started by SessionBus stands in for the system bus: DBUS_SYSTEM_BUS_ADDRESS is pointed at it
 * before the watch is built, and restored afterwards. Logind claims logind's well-known name on
 * that bus and broadcasts PrepareForSleep. The test keeps sending a sleep and a wake until the
 * watch answers or a minute passes.
 */
#include "app/desktop/SleepWatch.h"

#include "base/Messages.h"
#include "platform/MessageQueue.h"
#include "tests/support/SessionBus.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using velmara::testing::SessionBus;

// logind on a private bus that stands in for the system bus: it owns logind's name and announces sleep
// and wake as logind does.
class Logind
{
public:
    explicit Logind(const std::string& address)
    {
        // Connects as a client of a message bus, which registers the connection with the bus so
        // that it can then own a name.
        m_pConnection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!m_pConnection)
            return;
        GVariant* reply = g_dbus_connection_call_sync(
            m_pConnection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 4u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) {
            guint32 answer = 0;
            g_variant_get(reply, "(u)", &answer);
            g_variant_unref(reply);
            // named() is true only if the bus answered RequestName with 1; the test stops when it
            // isn't.
            m_bNamed = answer == 1;
        }
    }
    ~Logind()
    {
        if (m_pConnection)
            g_object_unref(m_pConnection);
    }
    Logind(const Logind&) = delete;
    Logind& operator=(const Logind&) = delete;

    bool named() const { return m_bNamed; }
    void prepareForSleep(bool sleeping) const
    {
        // A null destination broadcasts the signal to every subscriber on the bus.
        g_dbus_connection_emit_signal(m_pConnection, nullptr, "/org/freedesktop/login1",
                                      "org.freedesktop.login1.Manager", "PrepareForSleep",
                                      g_variant_new("(b)", sleeping ? TRUE : FALSE), nullptr);
        // Flushing makes sure the signal has left this connection before the test starts waiting
        // on the queue.
        g_dbus_connection_flush_sync(m_pConnection, nullptr, nullptr);
    }

private:
    GDBusConnection* m_pConnection = nullptr;
    bool m_bNamed = false;
};

// The watch subscribes on a thread of its own: announcements go out until the first wake arrives.
TEST(SleepWatch, WakingFromSleepReachesTheQueue)
{
    SessionBus bus;
    std::string error;
    ASSERT_TRUE(bus.start(&error)) << error;
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Saved before the variable is overwritten, so that the bus address does not leak into later
    // tests.
    const std::optional<std::string> previous = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    {
        platform::MessageQueue queue;
        // Built after the environment variable is set, since the watch must find the private bus
        // through it.
        SleepWatch watch(queue);
        Logind logind(bus.address());
        ASSERT_TRUE(logind.named());

        bool resumed = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Each round sends a sleep and a wake and then waits 200 ms; rounds sent before the watch
        // has subscribed are simply lost.
        while (!resumed && std::chrono::steady_clock::now() < deadline) {
            logind.prepareForSleep(true);
            logind.prepareForSleep(false);
            platform::Message message;
            if (queue.get(message, std::chrono::milliseconds(200)))
                resumed = message.message == UM_RESUMED;
        }
        EXPECT_TRUE(resumed);
    }
    // Runs after the block, so the watch, Logind and queue are gone before the real system bus
    // address comes back.
    if (previous)
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", previous->c_str(), 1);
    else
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

} // namespace
