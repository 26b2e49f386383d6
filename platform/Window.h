#pragma once

#include "platform/Canvas.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class MessageQueue;

// The main window: input becomes the handset's messages on the one message queue, and the back
// buffer is shown in one blit. Two back ends: a real window over SDL2, and a headless one that has
// no display at all (the terminal radio, unit tests), where present() does nothing.
//
// Messages posted (lParam packs x in the low 16 bits and y in the high 16 bits for the mouse):
//   WM_KEYDOWN / WM_KEYUP with the handset key code (VK_F1, VK_F2, arrows, VK_RETURN, VK_ESCAPE,
//     VK_BACK, '0'..'9', 222 for Q, 186 for P, VK_UP / VK_DOWN with bit 17 set for volume keys),
//     and for dialogs VK_TAB, VK_DELETE, VK_SPACE and, while Ctrl is held, 'A'..'Z'; lParam has
//     kShiftKeyBit / kControlKeyBit while Shift / Ctrl is held, and a key-up repeats its key-down's;
//   WM_CHAR for typed text is not used: text input arrives as UM_TEXT_INPUT (see textInput());
//   WM_LBUTTONDOWN / WM_MOUSEMOVE / WM_LBUTTONUP for the left mouse button (the stylus);
//   WM_WINDOWPOSCHANGED after the client size changed (resize, or Ctrl+R turning the handset);
//   WM_PAINT when the window needs drawing (exposed, or invalidate() was called);
//   UM_MEDIA_KEY for the keyboard's play/pause and next keys; WM_CLOSE when the window is closed.
class Window
{
public:
    struct Options
    {
        int width = 480;
        int height = 640;
        int scale = 1; // 0: from the display's DPI (windowScaleForDpi)
        std::string title = "Velmara";
        std::string iconPath; // PNG; empty for none
    };

    // Window pixels per screen pixel for a display of that many dots per inch: 1 up to about 170,
    // 2 from there (a 192 DPI display), and so on; 1 when the DPI is not known (0 or less).
    static int windowScaleForDpi(float dpi);
    // The real window when a display can be opened, else null (with the reason in error).
    static std::unique_ptr<Window> createSdl(MessageQueue& queue, const Options& options, std::string* error);
    static std::unique_ptr<Window> createHeadless(MessageQueue& queue, const Options& options);

    virtual ~Window() = default;

    // Client size in handset pixels (before scaling).
    virtual int clientWidth() const = 0;
    virtual int clientHeight() const = 0;
    // Swaps width and height, as turning the handset does; posts WM_WINDOWPOSCHANGED.
    virtual void rotate() = 0;

    // Asks for a WM_PAINT of rect (the whole client area when rect is empty). Requests made before
    // the paint is taken merge; the paint message carries their union in updateRect().
    virtual void invalidate(const Rect& rect = Rect{}) = 0;
    // The rectangle of the WM_PAINT being handled. The message loop calls it once for every WM_PAINT
    // it takes, even one it does not draw for; an empty result means a later WM_PAINT carries the
    // requests (after a size change the paint follows WM_WINDOWPOSCHANGED).
    virtual Rect updateRect() const = 0;
    // Copies rect of the back buffer to the window (the whole client area when rect is empty).
    virtual void present(const Canvas& canvas, const Rect& rect = Rect{}) = 0;

    // Runs the back end's own event handling until a message is on the queue or timeout passes (a
    // negative timeout waits without limit); called by the message loop instead of waiting on the
    // queue alone. It may return early with nothing posted.
    virtual void pumpEvents(int timeoutMs) = 0;

    // Text input (typing into a dialog edit) on or off; while on, typed text arrives as
    // UM_TEXT_INPUT whose lParam indexes takeTextInput().
    virtual void setTextInput(bool on) = 0;
    virtual std::string takeTextInput(std::intptr_t id) = 0;
    virtual std::string clipboardText() = 0;

    // Shown and not minimised: the backlight is on. Focused: the main window is the foreground one.
    virtual bool isVisible() const = 0;
    virtual bool isFocused() const = 0;
    virtual void raise() = 0;
    // The title bar's text (UTF-8).
    virtual void setTitle(const std::string& title) = 0;

    // Key and button releases taken from the display so far. The message loop logs it each time it
    // falls idle after new input, so that whatever drives the window (the UI tests) can wait until
    // its keys and clicks have been handled and drawn instead of pausing for a fixed time.
    virtual std::uint64_t inputsTaken() const { return 0; }
};

} // namespace platform
