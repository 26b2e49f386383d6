#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace platform {

struct Message
{
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

// The one queue between worker threads, timers and the UI thread (see MessageQueue.cpp).
class MessageQueue;

} // namespace platform
