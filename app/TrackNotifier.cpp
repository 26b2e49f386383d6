/*
 * Shows desktop notifications of the playing track without blocking the caller. Any thread calls
 * show(), which stores the newest track under m_mutex and posts at most one showPending() task to
 * the notifier's GLib thread. That task builds the single libnotify notification, or updates it,
 * and shows it. Construction initialises libnotify on that thread, and destruction closes the
 * notification and uninitialises libnotify there before the thread stops.
 */
#include "app/TrackNotifier.h"

#include "app/DesktopEntry.h"
#include "base/DebugLog.h"

#include <gio/gio.h>
#include <libnotify/notify.h>

namespace {

// Servers may read the body as markup, so a "&" or "<" in an artist or album name is escaped here;
// the title is passed as it stands.
std::string escapeMarkup(const std::string& text)
{
    gchar* escaped = g_markup_escape_text(text.c_str(), -1);
    std::string result(escaped);
    g_free(escaped);
    return result;
}

} // namespace

TrackNotifier::TrackNotifier() : m_thread("velmara-notify")
{
    m_thread.start();
    m_thread.post([] {
        // GLib's shared session connection ends the process when the bus goes away; a radio plays on.
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(bus, FALSE);
            g_object_unref(bus);
        }
        if (!notify_is_initted())
            notify_init("Velmara");
    });
}

TrackNotifier::~TrackNotifier()
{
    // Posted before stop() so that it runs among the last tasks on the notifier's thread, where
    // the notification was made; stop() runs the tasks already posted before it ends the thread.
    m_thread.post([this] { shutdown(); });
    m_thread.stop();
}

void TrackNotifier::show(Track track)
{
    std::lock_guard lock(m_mutex);
    m_pending = std::move(track);
    // A task that is already queued will pick up this newer track, so only one task is posted. If
    // the thread is not running, post() returns false and the next show() tries again.
    if (!m_bPosted)
        m_bPosted = m_thread.post([this] { showPending(); });
}

void TrackNotifier::showPending()
{
    Track track;
    {
        std::lock_guard lock(m_mutex);
        // Cleared under the lock before the track is taken, so a show() that comes after this
        // point posts a fresh task instead of being lost.
        m_bPosted = false;
        if (!m_pending)
            return;
        track = std::move(*m_pending);
        m_pending.reset();
    }
    std::string body = escapeMarkup(track.artist);
    if (!track.album.empty())
        body += "\n" + escapeMarkup(track.album);
    if (!m_pNotification) {
        m_pNotification = notify_notification_new(track.title.c_str(), body.c_str(), nullptr);
    } else {
        // The same notification again: libnotify sends the id it was given, and the server replaces it.
        notify_notification_update(m_pNotification, track.title.c_str(), body.c_str(), nullptr);
    }
    // The notification is reused, so the previous track's hints (its image-path above all) would
    // otherwise stay on it.
    notify_notification_clear_hints(m_pNotification);
    notify_notification_set_category(m_pNotification, "x-gnome.music");
    notify_notification_set_urgency(m_pNotification, NOTIFY_URGENCY_LOW);
    notify_notification_set_hint_string(m_pNotification, "desktop-entry", kDesktopEntry);
    if (!track.artUrl.empty())
        notify_notification_set_hint_string(m_pNotification, "image-path", track.artUrl.c_str());
    GError* error = nullptr;
    // Every failure after the first one is silent, so a missing server logs one line rather than
    // one line per track.
    if (!notify_notification_show(m_pNotification, &error) && !m_bFailureLogged) {
        m_bFailureLogged = true;
        debugLog("TrackNotifier: no notification could be shown (%s); tracks are not announced",
                 error ? error->message : "");
    }
    g_clear_error(&error);
}

void TrackNotifier::shutdown()
{
    if (m_pNotification) {
        // Its art is about to go, and the radio with it.
        notify_notification_close(m_pNotification, nullptr);
        g_object_unref(m_pNotification);
        m_pNotification = nullptr;
    }
    if (notify_is_initted())
        notify_uninit();
}
