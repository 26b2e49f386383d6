/*
 * Publishes the radio as an MPRIS2 player on the session bus, from a GLib thread of its own.
 * start() posts connect(), which opens a connection, registers the root and player interfaces at
 * one object path and then takes a bus name. publish(), called from the UI thread, stores the
 * snapshot under m_mutex and marks the properties that differ; emitChanges() later sends them on
 * the thread as one PropertiesChanged signal. Client method calls are not carried out here: they
 * are posted as messages to the UI thread's queue. stop() posts disconnect() and waits for the
 * thread.
 */
#include "app/desktop/MprisService.h"

#include "app/desktop/DesktopEntry.h"
#include "base/DebugLog.h"
#include "base/Messages.h"
#include "platform/MessageQueue.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unistd.h>

namespace {

// Both interfaces are registered on this single path, the one MPRIS clients look at.
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// The path MPRIS reserves for "no track".
constexpr const char* kNoTrackPath = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// Declares the methods and properties that the vtable callbacks answer. Those a radio cannot
// honour (Previous, Seek, SetPosition, OpenUri, a rate other than 1) are declared too, and they
// are answered with an error or a fixed value.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// RequestName's flag and answers (the bus's own numbers).
constexpr guint32 kDoNotQueue = 4;
// With kDoNotQueue set, any answer other than these two means the name is held elsewhere, and
// connect() moves on to its next candidate.
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

// Stopped breaks out to the shared return, so a value outside the enum also reads as "Stopped".
const char* statusText(MprisState::Status status)
{
    switch (status) {
    case MprisState::Status::Playing:
        return "Playing";
    case MprisState::Status::Paused:
        return "Paused";
    case MprisState::Status::Stopped:
        break;
    }
    return "Stopped";
}

// Compares exactly the fields that metadataOf() writes. Position, volume and sampledAt are left
// out, so a moving position never re-announces Metadata.
bool sameMetadata(const MprisState& a, const MprisState& b)
{
    return a.trackSerial == b.trackSerial && a.title == b.title && a.artist == b.artist &&
           a.album == b.album && a.artUrl == b.artUrl && a.lengthUs == b.lengthUs;
}

// With no track (serial 0), only the reserved no-track id is sent. Otherwise the track id is
// derived from the serial (42 gives /org/velmara/track/42), so clients see each new track as a new
// id. artUrl is left out when it is empty, and length is left out while it is negative (not
// known).
GVariant* metadataOf(const MprisState& state)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (state.trackSerial == 0) {
        g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(kNoTrackPath));
        return g_variant_builder_end(&builder);
    }
    const std::string path = MprisService::trackObjectPath(state.trackSerial);
    g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(path.c_str()));
    g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(state.title.c_str()));
    // xesam:artist is a list of strings, so the one artist goes as a null-terminated array of one.
    const char* artists[] = {state.artist.c_str(), nullptr};
    g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_new_strv(artists, -1));
    g_variant_builder_add(&builder, "{sv}", "xesam:album", g_variant_new_string(state.album.c_str()));
    if (!state.artUrl.empty())
        g_variant_builder_add(&builder, "{sv}", "mpris:artUrl", g_variant_new_string(state.artUrl.c_str()));
    if (state.lengthUs >= 0)
        g_variant_builder_add(&builder, "{sv}", "mpris:length", g_variant_new_int64(state.lengthUs));
    return g_variant_builder_end(&builder);
}

// Between snapshots a playing track's position moves on with the clock.
std::int64_t positionNow(const MprisState& state)
{
    // For example, positionUs 30 000 000 sampled 2.5 s ago while moving gives 32 500 000. The
    // result is capped at lengthUs when the length is known, and it never goes below 0.
    std::int64_t position = state.positionUs;
    if (state.positionMoves) {
        position += std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                          state.sampledAt)
                        .count();
    }
    if (state.lengthUs >= 0)
        position = std::min(position, state.lengthUs);
    return std::max<std::int64_t>(position, 0);
}

GVariant* emptyStrings()
{
    // An empty string list: the radio accepts no URIs or files of its own.
    return g_variant_new_strv(nullptr, 0);
}

} // namespace

MprisService::MprisService(platform::MessageQueue& queue, Options options)
    : m_queue(queue), m_options(std::move(options)), m_thread("velmara-mpris")
{
}

// After an explicit stop(), this second one finds the thread stopped: post() is refused and
// GLibThread::stop() returns at once.
MprisService::~MprisService()
{
    stop();
}

std::string MprisService::trackObjectPath(std::uint64_t trackSerial)
{
    return "/org/velmara/track/" + std::to_string(trackSerial);
}

void MprisService::start()
{
    // The thread must be running before connect() is posted, because post() drops tasks on a
    // thread that is not running.
    m_thread.start();
    m_thread.post([this] { connect(); });
}

void MprisService::stop()
{
    // Posted before stop() so that disconnect() runs as a last task on the thread that made the
    // connection. If start() never ran, both calls do nothing.
    m_thread.post([this] { disconnect(); });
    m_thread.stop();
}

std::string MprisService::busName() const
{
    // connect() writes the name on the service's thread, so it is read under the lock. It is empty
    // before connect(), when no name could be had, and after disconnect().
    std::lock_guard lock(m_mutex);
    return m_strBusName;
}

bool MprisService::lacksBus() const
{
    // Stays false while connect() is still running, so "not known yet" reads the same as "a bus is
    // there".
    std::lock_guard lock(m_mutex);
    return m_bLacksBus;
}

void MprisService::post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    m_queue.post(message, wParam, lParam);
}

void MprisService::connect()
{
    GError* error = nullptr;
    // This connection is made for the service alone, not taken from GLib's shared one.
    // disconnect() can then close it, and closing gives up the name without closing a connection
    // that other code in the process uses.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusConnection* connection =
        address ? g_dbus_connection_new_for_address_sync(
                      address,
                      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                      nullptr, nullptr, &error)
                : nullptr;
    g_free(address);
    if (!connection) {
        debugLog("MPRIS: no session bus, so no media controls (%s)", error ? error->message : "");
        g_clear_error(&error);
        std::lock_guard lock(m_mutex);
        // publishesArt() turns false from here on. m_bConnected stays false, so publish() keeps
        // only the snapshot and drops its marks.
        m_bLacksBus = true;
        return;
    }
    m_pConnection = connection;

    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {
        &MprisService::onMethodCall, &MprisService::onGetProperty, &MprisService::onSetProperty, {}};
    // One vtable serves both interfaces, and its callbacks tell them apart by the interface name.
    // this is their user data, so the service must outlive the registration, which disconnect()
    // removes.
    m_uRootId = g_dbus_connection_register_object(connection, kObjectPath,
                                                  g_dbus_node_info_lookup_interface(node, kRootInterface),
                                                  &vtable, this, nullptr, nullptr);
    m_uPlayerId = g_dbus_connection_register_object(connection, kObjectPath,
                                                    g_dbus_node_info_lookup_interface(node, kPlayerInterface),
                                                    &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);

    // The objects are there before the name, so a client that sees the name finds them.
    std::string name;
    // First the plain name, then the form with ".instance" and the pid, which MPRIS gives a second
    // instance of a player. A failed call ends the loop, leaving the objects registered but
    // without a name.
    for (const std::string& candidate :
         {m_options.busName, m_options.busName + ".instance" + std::to_string(getpid())}) {
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", candidate.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (!reply) {
            debugLog("MPRIS: couldn't take the name %s: %s", candidate.c_str(), error ? error->message : "");
            g_clear_error(&error);
            break;
        }
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
        // Already owning the name also counts as having it.
        if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
            name = candidate;
            break;
        }
    }
    debugLog(name.empty() ? "MPRIS: no bus name could be had" : "MPRIS: media controls as %s", name.c_str());
    std::lock_guard lock(m_mutex);
    // m_bConnected is set only now, so publishes made while connect() ran have stored their state
    // but queued no signal.
    m_strBusName = name;
    m_bConnected = true;
    // Clients read every property once they find the name; only later changes are announced.
    m_changed.clear();
}

void MprisService::disconnect()
{
    {
        std::lock_guard lock(m_mutex);
        // Cleared under the lock before the teardown, so publish() stops posting emits from here
        // on.
        m_bConnected = false;
        m_strBusName.clear();
    }
    // Nothing was registered when connect() found no bus.
    if (!m_pConnection)
        return;
    g_dbus_connection_unregister_object(m_pConnection, m_uRootId);
    g_dbus_connection_unregister_object(m_pConnection, m_uPlayerId);
    // The reply to Quit may still be on its way out; closing does not wait for it. Closing gives up
    // the name too.
    g_dbus_connection_flush_sync(m_pConnection, nullptr, nullptr);
    g_dbus_connection_close_sync(m_pConnection, nullptr, nullptr);
    g_object_unref(m_pConnection);
    m_pConnection = nullptr;
}

void MprisService::publish(const MprisState& state)
{
    std::lock_guard lock(m_mutex);
    // old refers to m_state itself, so every comparison is made before m_state is overwritten.
    // Position is never marked: a client reads it when it wants it, and positionNow() moves it on
    // with the clock.
    const MprisState& old = m_state;
    const auto mark = [this](bool changed, const char* name) {
        if (changed)
            m_changed.insert(name);
    };
    mark(old.status != state.status, "PlaybackStatus");
    mark(!sameMetadata(old, state), "Metadata");
    mark(old.volume != state.volume, "Volume");
    mark(old.canGoNext != state.canGoNext, "CanGoNext");
    mark(old.canPlay != state.canPlay, "CanPlay");
    mark(old.canPause != state.canPause, "CanPause");
    m_state = state;
    // Without a connection the snapshot is still kept for later property reads, but no change is
    // queued for a signal.
    if (!m_bConnected) {
        m_changed.clear();
        return;
    }
    // Several publishes made before the thread reaches emitChanges() collect into one signal,
    // because m_bEmitPosted allows a single posted task. When post() fails (the thread has
    // stopped), the flag stays false.
    if (!m_changed.empty() && !m_bEmitPosted)
        m_bEmitPosted = m_thread.post([this] { emitChanges(); });
}

void MprisService::emitChanges()
{
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    {
        std::lock_guard lock(m_mutex);
        // Reset first under the lock, so a publish() made after this point posts a new task.
        m_bEmitPosted = false;
        if (m_changed.empty() || !m_pConnection)
            return;
        // Values come from the latest snapshot, not from the one that marked the name. For
        // example, Playing, then Paused, then Playing before the task runs sends PlaybackStatus
        // "Playing" once.
        for (const std::string& name : m_changed)
            g_variant_builder_add(&changed, "{sv}", name.c_str(),
                                  property(m_state, kPlayerInterface, name.c_str()));
        m_changed.clear();
    }
    // No property is listed as invalidated, because every changed one carries its value in the
    // signal.
    const char* const invalidated[] = {nullptr};
    g_dbus_connection_emit_signal(
        m_pConnection, nullptr, kObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
        g_variant_new("(sa{sv}^as)", kPlayerInterface, &changed, invalidated), nullptr);
}

// Serves both onGetProperty() and emitChanges(). An unknown name returns nullptr, which
// onGetProperty() turns into an UnknownProperty error. Any interface other than the root is
// answered as the player.
GVariant* MprisService::property(const MprisState& state, const char* interface, const char* name) const
{
    const std::string_view property(name);
    if (std::string_view(interface) == kRootInterface) {
        if (property == "CanQuit")
            return g_variant_new_boolean(TRUE);
        if (property == "CanRaise")
            return g_variant_new_boolean(m_options.canRaise);
        if (property == "HasTrackList")
            return g_variant_new_boolean(FALSE);
        if (property == "Identity")
            return g_variant_new_string("Velmara");
        if (property == "DesktopEntry")
            return g_variant_new_string(kDesktopEntry);
        if (property == "SupportedUriSchemes" || property == "SupportedMimeTypes")
            return emptyStrings();
        return nullptr;
    }
    if (property == "PlaybackStatus")
        return g_variant_new_string(statusText(state.status));
    // The rate is fixed at 1.0, with the minimum and maximum equal to it, which tells clients the
    // rate cannot change.
    if (property == "Rate" || property == "MinimumRate" || property == "MaximumRate")
        return g_variant_new_double(1.0);
    if (property == "Metadata")
        return metadataOf(state);
    if (property == "Volume")
        return g_variant_new_double(state.volume);
    // Worked out at the moment of each read, from the last snapshot and the time since it was
    // sampled.
    if (property == "Position")
        return g_variant_new_int64(positionNow(state));
    if (property == "CanGoNext")
        return g_variant_new_boolean(state.canGoNext);
    if (property == "CanPlay")
        return g_variant_new_boolean(state.canPlay);
    if (property == "CanPause")
        return g_variant_new_boolean(state.canPause);
    if (property == "CanControl")
        return g_variant_new_boolean(TRUE);
    if (property == "CanGoPrevious" || property == "CanSeek")
        return g_variant_new_boolean(FALSE);
    return nullptr;
}

void MprisService::onMethodCall(GDBusConnection*, const char*, const char*, const char* interface,
                                const char* method, GVariant*, GDBusMethodInvocation* invocation, void* self)
{
    // Runs on the service's thread, where the connection was made. Each call is answered at once,
    // and the work it asks for happens later on the UI thread.
    auto& service = *static_cast<MprisService*>(self);
    const std::string_view name(method);
    if (std::string_view(interface) == kRootInterface) {
        // Raise without a window and Quit without a quit message are both acknowledged and
        // otherwise ignored.
        if (name == "Raise" && service.m_options.canRaise)
            service.post(UM_RAISE_WINDOW);
        else if (name == "Quit" && service.m_options.quitMessage != 0)
            service.post(service.m_options.quitMessage);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    // Each name maps to an MprisCommand sent as the wParam of UM_MPRIS_COMMAND;
    // DesktopMedia::handleCommand() carries it out.
    static constexpr std::pair<std::string_view, MprisCommand> kCommands[] = {
        {"Play", kMprisPlay}, {"Pause", kMprisPause}, {"PlayPause", kMprisPlayPause},
        {"Stop", kMprisStop}, {"Next", kMprisNext},
    };
    for (const auto& [commandName, command] : kCommands) {
        if (name == commandName) {
            service.post(UM_MPRIS_COMMAND, command);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
    }
    // Previous, Seek, SetPosition and OpenUri: a radio cannot replay, jump or play what it is given.
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED,
                                          "%s is not possible on a radio", method);
}

GVariant* MprisService::onGetProperty(GDBusConnection*, const char*, const char*, const char* interface,
                                      const char* name, GError** error, void* self)
{
    // The snapshot is copied under the lock, so property() builds its value without holding
    // m_mutex while the UI thread publishes.
    const auto& service = *static_cast<const MprisService*>(self);
    MprisState state;
    {
        std::lock_guard lock(service.m_mutex);
        state = service.m_state;
    }
    GVariant* value = service.property(state, interface, name);
    if (!value)
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
    return value;
}

int MprisService::onSetProperty(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                GVariant* value, GError** error, void* self)
{
    auto& service = *static_cast<MprisService*>(self);
    const std::string_view property(name);
    if (property == "Volume") {
        // Outside 0 to 1 is clamped, as MPRIS asks; the session's volume is a whole percentage. NaN
        // and the infinities have no place on that scale (and no defined conversion to it).
        const double asked = g_variant_get_double(value);
        if (!std::isfinite(asked)) {
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "Volume must be a finite number");
            return FALSE;
        }
        // A value outside the range is clamped: -0.2 becomes 0 and 1.7 becomes 1.
        const double volume = std::clamp(asked, 0.0, 1.0);
        // Rounded to the nearest percentage: 0.336 gives 33.6 + 0.5 = 34.1, which truncates to 34,
        // while 0.334 gives 33. The Volume property changes only once the UI thread has set it and
        // the next publish() reads it back.
        service.post(UM_MPRIS_COMMAND, kMprisSetVolume, static_cast<std::intptr_t>(volume * 100.0 + 0.5));
        return TRUE;
    }
    if (property == "Rate")
        return TRUE; // only 1.0 plays; any other rate is ignored
    // Every name other than Volume and Rate is refused as read-only.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s cannot be set", name);
    return FALSE;
}
