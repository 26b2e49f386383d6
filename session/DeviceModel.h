#pragma once

// The handset model the service knows this client by; sent with playlists and partner login.
inline constexpr const char* kDeviceModel = "DUVAVAV_OVIRU9Z";
// The client version the upgrade check reports.
inline constexpr const char* kClientVersion = "1.0.25";
