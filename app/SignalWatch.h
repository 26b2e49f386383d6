#pragma once

#include <cstdint>

namespace platform {
class MessageQueue;
}

// SIGINT and SIGTERM are taken by one thread that turns them into a message on the queue (WM_QUIT
// posts a quit), so no handler runs in the middle of the loop. The first call must come before any
// other thread starts, so that every thread inherits the blocked signals; a null queue stops the
// posting.
void watchSignals(platform::MessageQueue* queue, std::uint32_t message);

// Whether one of the two signals has arrived.
bool signalArrived();
