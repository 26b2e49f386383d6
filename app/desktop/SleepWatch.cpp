/*
 * Turns logind's wake-from-sleep signal into UM_RESUMED on the queue. The constructor starts a
 * GLib thread and hands it the connect-and-subscribe step. Signal callbacks and the teardown in
 * the destructor also run on that thread, which is the only one that touches m_pBus and
 * m_uSubscription.
 */
#include "app/desktop/SleepWatch.h"

#include "base/DebugLog.h"
#include "base/Messages.h"
#include "platform/MessageQueue.h"

#include <gio/gio.h>

SleepWatch::SleepWatch(platform::MessageQueue& queue)
    : m_queue(queue), m_thread("velmara-sleep"), m_pCancellable(g_cancellable_new())
{
    m_thread.start();
    m_thread.post([this] {
        GError* error = nullptr;
        // A connection of our own: GLib's shared one would end the process if the bus went away.
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, m_pCancellable, &error);
        if (address) {
            m_pBus = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, m_pCancellable, &error);
            g_free(address);
        }
        if (!m_pBus) {
            debugLog("SleepWatch: no system bus (%s); waking from sleep is not noticed",
                     error ? error->message : "");
            g_clear_error(&error);
            return;
        }
        // The sender filter keeps out PrepareForSleep signals from any other name. The callback
        // gets this, and there is no destroy notify, so the unsubscribe in the destructor must run
        // before the object is gone.
        m_uSubscription = g_dbus_connection_signal_subscribe(
            m_pBus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
            "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            reinterpret_cast<GDBusSignalCallback>(&SleepWatch::onSignal), this, nullptr);
    });
}

SleepWatch::~SleepWatch()
{
    // Cancelling first makes a connect still in progress return, so the teardown task queued after
    // it can run.
    g_cancellable_cancel(m_pCancellable);
    m_thread.post([this] {
        if (!m_pBus)
            return;
        if (m_uSubscription != 0)
            g_dbus_connection_signal_unsubscribe(m_pBus, m_uSubscription);
        g_dbus_connection_close(m_pBus, nullptr, nullptr, nullptr);
        g_object_unref(m_pBus);
        m_pBus = nullptr;
    });
    m_thread.stop();
    // Freed only after the thread has stopped, because the connect task may still be using it.
    g_object_unref(m_pCancellable);
}

void SleepWatch::onSignal(GDBusConnection*, const char*, const char*, const char*, const char*,
                          void* parameters, void* self)
{
    auto* variant = static_cast<GVariant*>(parameters);
    // A payload of any other shape is ignored. True announces sleep and is skipped, so only false,
    // which means waking, posts.
    if (!g_variant_is_of_type(variant, G_VARIANT_TYPE("(b)")))
        return;
    gboolean goingToSleep = TRUE;
    g_variant_get(variant, "(b)", &goingToSleep);
    if (goingToSleep)
        return;
    debugLog("SleepWatch: the computer woke from sleep");
    static_cast<SleepWatch*>(self)->m_queue.post(UM_RESUMED);
}
