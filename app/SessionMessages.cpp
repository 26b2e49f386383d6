/*
 * Routes the session's completion and event messages on the UI thread into VelmaraPhone and the
 * player, and returns whether the message is consumed. wParam carries a ResultCode, and lParam is
 * passed on as a 64-bit value. The re-login chain keys off m_bReauthenticating: a successful
 * partner login leads to device login, a successful device login clears the flag and fetches
 * tracks again, and a network failure in either waits to reconnect.
 */
#include "app/SessionMessages.h"

#include "base/Messages.h"
#include "player/WMPPlayer.h"
#include "session/VelmaraPhone.h"

bool handleSessionMessage(VelmaraPhone& phone, WMPPlayer* player, const platform::Message& message)
{
    phone.applyPendingResults();
    const auto code = static_cast<ResultCode>(message.wParam);
    switch (message.message) {
    case UM_TRACKS_DONE: {
        // Consumed only when handleTracks reports a retry, a re-login, a stale reply or a
        // reconnect; other results, success included, reach the screens.
        const ResultCode handled = phone.handleTracks(code, static_cast<std::uint64_t>(message.lParam));
        return handled == VELMARA_RETRYING_PLAYLIST || handled == VELMARA_REAUTHENTICATING ||
               handled == VELMARA_STALE_REPLY || handled == VELMARA_RECONNECTING;
    }
    case UM_EARLY_TRACKS_DONE:
        phone.handleEarlyTracks(code, static_cast<std::uint64_t>(message.lParam));
        return true;
    case UM_PARTNER_LOGIN_DONE:
        // Outside a re-login these completions are not consumed and go on to the sign-in sequence
        // or the screens.
        if (phone.m_bReauthenticating && code == VELMARA_SUCCESS) {
            phone.startDeviceLogin();
            return true;
        }
        // Signing in again for the playlist met the same outage.
        return phone.m_bReauthenticating && code == VELMARA_ERROR_NETWORK && phone.waitToReconnect();
    case UM_DEVICE_LOGIN_DONE:
        if (phone.m_bReauthenticating && code == VELMARA_SUCCESS) {
            phone.m_bReauthenticating = false;
            phone.startGetTracks();
            return true;
        }
        return phone.m_bReauthenticating && code == VELMARA_ERROR_NETWORK && phone.waitToReconnect();
    case UM_RESUMED:
        // The network is likely back, or about to be: no need to sit out the rest of a pause.
        phone.reconnectNow();
        return true;
    case WM_TIMER:
        // Only the reconnect timer is taken here; other timers belong to screens.
        if (message.wParam != RECONNECT_TIMER_ID)
            return false;
        phone.reconnectNow();
        return true;
    case UM_AD_METADATA_DONE:
        phone.handleAdMetadata(code, static_cast<std::uint64_t>(message.lParam));
        return true;
    case UM_BANNER_AD_DONE:
        // lParam 0 is the splash banner, which the login screen takes.
        if (message.lParam != 0)
            phone.handleBannerAd(code, static_cast<std::uint64_t>(message.lParam));
        // Returns false even after handling, so screens also see banner completions.
        return false;
    case UM_PLAYER_EVENT:
        // A null player is allowed; the event is consumed either way.
        if (player)
            player->handlePendingEvents();
        return true;
    case UM_MARK_WAITING:
        phone.markWaitingForPlayback();
        return true;
    default:
        return false;
    }
}
