#pragma once

#include <cstdint>

// Window and completion message numbers. Completion messages carry a result code as wParam.
constexpr std::uint32_t WM_DESTROY = 2;
constexpr std::uint32_t WM_PAINT = 15;
constexpr std::uint32_t WM_CLOSE = 16;
constexpr std::uint32_t WM_QUIT = 18;
constexpr std::uint32_t WM_WINDOWPOSCHANGED = 71;
constexpr std::uint32_t WM_KEYDOWN = 256;
constexpr std::uint32_t WM_KEYUP = 257;
constexpr std::uint32_t WM_TIMER = 275;
constexpr std::uint32_t WM_MOUSEMOVE = 512;
constexpr std::uint32_t WM_LBUTTONDOWN = 513;
constexpr std::uint32_t WM_LBUTTONUP = 514;
// lParam is the wheel's turn: positive away from the listener (up), negative towards.
constexpr std::uint32_t WM_MOUSEWHEEL = 522;
constexpr std::uint32_t WM_USER = 1024;

constexpr std::uint32_t UM_USER_LOGIN_DONE = 1034;
constexpr std::uint32_t UM_STATIONS_DONE = 1035;
constexpr std::uint32_t UM_TRACKS_DONE = 1036;
constexpr std::uint32_t UM_ALBUM_ART_DONE = 1037;
constexpr std::uint32_t UM_FEEDBACK_DONE = 1038;
constexpr std::uint32_t UM_DELETE_STATION_DONE = 1039;
constexpr std::uint32_t UM_SEARCH_DONE = 1041;
constexpr std::uint32_t UM_CREATE_STATION_DONE = 1042;
constexpr std::uint32_t UM_EXPLANATION_DONE = 1043;
constexpr std::uint32_t UM_BOOKMARK_DONE = 1044;
constexpr std::uint32_t UM_UPGRADE_CHECK_DONE = 1046;
constexpr std::uint32_t UM_PARTNER_LOGIN_DONE = 1047;
constexpr std::uint32_t UM_DEVICE_INFO_DONE = 1048;
constexpr std::uint32_t UM_CREATE_USER_DONE = 1049;
constexpr std::uint32_t UM_DEVICE_LOGIN_DONE = 1050;
constexpr std::uint32_t UM_EMAIL_PASSWORD_DONE = 1052;
constexpr std::uint32_t UM_EMAIL_PIN_DONE = 1053;
constexpr std::uint32_t UM_RENAME_STATION_DONE = 1054;
constexpr std::uint32_t UM_SET_FILTER_DONE = 1055;
constexpr std::uint32_t UM_SET_PIN_DONE = 1056;
constexpr std::uint32_t UM_PIN_PROTECTED_DONE = 1057;
constexpr std::uint32_t UM_GET_FILTER_DONE = 1058;
constexpr std::uint32_t UM_STYLUS_DRAG = 1061;
constexpr std::uint32_t UM_WIDGET_COMMAND = 1062;
constexpr std::uint32_t UM_SKIP_AFTER_REFILL = 1065;
constexpr std::uint32_t UM_ASSOCIATE_DEVICE_DONE = 1066;
constexpr std::uint32_t UM_AD_METADATA_DONE = 1067;
constexpr std::uint32_t UM_BANNER_AD_DONE = 1069;
constexpr std::uint32_t UM_DISASSOCIATE_DEVICE_DONE = 1070;

// Player events handed from GStreamer's bus to the UI thread.
constexpr std::uint32_t UM_PLAYER_EVENT = WM_USER + 200;
// A worker asks the UI thread to mark the session as waiting for playback (the waiting display).
constexpr std::uint32_t UM_MARK_WAITING = WM_USER + 201;
// A key pressed on the terminal radio's terminal; wParam is the byte.
constexpr std::uint32_t UM_TERMINAL_KEY = WM_USER + 210;
// Text typed into the window (UTF-8, possibly composed by an input method); lParam names it for
// Window::takeTextInput.
constexpr std::uint32_t UM_TEXT_INPUT = WM_USER + 220;
// The keyboard's media keys; wParam is one of the MEDIA_KEY_* values.
constexpr std::uint32_t UM_MEDIA_KEY = WM_USER + 221;
constexpr std::uintptr_t MEDIA_KEY_PLAY_PAUSE = 1;
constexpr std::uintptr_t MEDIA_KEY_NEXT = 2;
// A second start asked this one to come forward.
constexpr std::uint32_t UM_RAISE_WINDOW = WM_USER + 222;
// The window was shown, hidden, minimised or restored; wParam is 1 when the listener can see it.
constexpr std::uint32_t UM_VISIBILITY_CHANGED = WM_USER + 223;

// A command from the desktop's media controls (MPRIS2); wParam is an MprisCommand, lParam its value.
constexpr std::uint32_t UM_MPRIS_COMMAND = WM_USER + 230;

// The session waits to try the service again after an outage; wParam is the pause in seconds.
constexpr std::uint32_t UM_RECONNECT_WAIT = WM_USER + 240;
// The computer woke from sleep.
constexpr std::uint32_t UM_RESUMED = WM_USER + 241;
// The first playlist of the station played last, asked for while the splash banner holds; lParam
// names the request.
constexpr std::uint32_t UM_EARLY_TRACKS_DONE = WM_USER + 250;
// The listener's own service: the first scan's progress, then ready or failed (lParam: the attempt).
constexpr std::uint32_t UM_OWN_SERVICE_PROGRESS = WM_USER + 260;
constexpr std::uint32_t UM_OWN_SERVICE_DONE = WM_USER + 261;

// Timer ids on the main window.
constexpr std::uintptr_t IDLE_TIMER_ID = 2;
// The session's next try after an outage; the screens keep to small ids of their own.
constexpr std::uintptr_t RECONNECT_TIMER_ID = 0x7E01;
constexpr unsigned IDLE_TIMER_PERIOD_MS = 5000;
// The volume level shown over the screen goes after this long.
constexpr std::uintptr_t LEVEL_TIMER_ID = 3;
constexpr unsigned LEVEL_SHOWN_MS = 1500;
