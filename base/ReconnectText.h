#pragma once

#include <string>

// What both front ends tell the listener while the session waits to try the service again.
inline std::string reconnectingText(unsigned long seconds)
{
    return "Reconnecting\u2026 next try in " + std::to_string(seconds) + " s";
}
