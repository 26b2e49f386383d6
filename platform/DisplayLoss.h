#pragma once

#include <cstdint>

struct SDL_Window;

namespace platform {

class MessageQueue;

// When the window's X connection is lost (the X server ends, the session is killed), Xlib would end
// the process on the spot, leaving behind what a normal exit removes. Instead, message is posted to
// the queue once, so that the program ends through its normal path; Xlib calls on the dead connection
// fail from then on. Nothing is done for a window that is not on X11. The queue must outlive the
// window's display connection.
void watchDisplayLoss(SDL_Window* window, MessageQueue& queue, std::uint32_t message);

} // namespace platform
