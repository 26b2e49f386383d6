#include "app/desktop/TrackNotifier.h"

#include "app/desktop/DesktopEntry.h"
#include "base/DebugLog.h"

#include <gio/gio.h>

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
// A notification is shown for as long as the desktop's service decides.
constexpr int kServerDefaultExpiry = -1;
// How long a notification call may wait for the service; the one made on the way out waits less, so
// that closing stays well under a second.
constexpr int kCallTimeoutMs = 5000;
constexpr int kCloseTimeoutMs = 250;
constexpr unsigned char kUrgencyLow = 0;

std::string escapeMarkup(const std::string& text)
{
    gchar* escaped = g_markup_escape_text(text.c_str(), -1);
    std::string result(escaped);
    g_free(escaped);
    return result;
}

} // namespace

TrackNotifier::TrackNotifier() : m_thread("velmara-notify"), m_pCancellable(g_cancellable_new())
{
    m_thread.start();
    m_thread.post([this] {
        GError* error = nullptr;
        m_pBus = g_bus_get_sync(G_BUS_TYPE_SESSION, m_pCancellable, &error);
        // GLib's shared session connection ends the process when the bus goes away; a radio plays on.
        if (m_pBus) {
            g_dbus_connection_set_exit_on_close(m_pBus, FALSE);
        } else {
            m_bFailureLogged = true;
            debugLog("TrackNotifier: no session bus (%s); tracks are not announced",
                     error ? error->message : "");
        }
        g_clear_error(&error);
    });
}

TrackNotifier::~TrackNotifier()
{
    // A show still waiting for the service ends now; only the short closing call is left.
    g_cancellable_cancel(m_pCancellable);
    m_thread.post([this] { shutdown(); });
    m_thread.stop();
    g_object_unref(m_pCancellable);
}

void TrackNotifier::show(Track track)
{
    std::lock_guard lock(m_mutex);
    m_pending = std::move(track);
    if (!m_bPosted)
        m_bPosted = m_thread.post([this] { showPending(); });
}

void TrackNotifier::showPending()
{
    Track track;
    {
        std::lock_guard lock(m_mutex);
        m_bPosted = false;
        if (!m_pending)
            return;
        track = std::move(*m_pending);
        m_pending.reset();
    }
    if (!m_pBus || g_cancellable_is_cancelled(m_pCancellable))
        return;
    std::string body = escapeMarkup(track.artist);
    if (!track.album.empty())
        body += "\n" + escapeMarkup(track.album);

    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("x-gnome.music"));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(kUrgencyLow));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kDesktopEntry));
    if (!track.artUrl.empty())
        g_variant_builder_add(&hints, "{sv}", "image-path", g_variant_new_string(track.artUrl.c_str()));
    // The same id again makes the service replace the notification rather than add one.
    GVariant* arguments =
        g_variant_new("(susss@asa{sv}i)", "Velmara", m_uNotificationId, "", track.title.c_str(), body.c_str(),
                      g_variant_new_strv(nullptr, 0), &hints, kServerDefaultExpiry);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(m_pBus, kService, kPath, kService, "Notify", arguments,
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  kCallTimeoutMs, m_pCancellable, &error);
    if (reply) {
        g_variant_get(reply, "(u)", &m_uNotificationId);
        g_variant_unref(reply);
    } else if (!m_bFailureLogged) {
        m_bFailureLogged = true;
        debugLog("TrackNotifier: no notification could be shown (%s); tracks are not announced",
                 error ? error->message : "");
    }
    g_clear_error(&error);
}

void TrackNotifier::shutdown()
{
    if (!m_pBus)
        return;
    if (m_uNotificationId != 0) {
        // Its art is about to go, and the radio with it.
        GVariant* reply = g_dbus_connection_call_sync(
            m_pBus, kService, kPath, kService, "CloseNotification", g_variant_new("(u)", m_uNotificationId),
            nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCloseTimeoutMs, nullptr, nullptr);
        if (reply)
            g_variant_unref(reply);
        m_uNotificationId = 0;
    }
    g_object_unref(m_pBus);
    m_pBus = nullptr;
}
