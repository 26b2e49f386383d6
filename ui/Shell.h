#pragma once

#include "platform/Canvas.h"

#include <chrono>
#include <cstdint>
#include <memory>

class ImageStore;
class MessageTable;
class NavPad;
class OwnServicePort;
class Screen;
class SoftKeyBar;
class VelmaraPhone;
namespace platform {
class Dialog;
class Registry;
} // namespace platform

// What a screen may ask of the application around it: the back buffer, the shared widgets, the
// session, screen switching and the main window's services. The window client implements it; so
// can a test, over a headless canvas.
class Shell
{
public:
    virtual ~Shell() = default;

    virtual platform::Canvas& canvas() = 0;
    virtual int screenWidth() const = 0;
    virtual int screenHeight() const = 0;
    // Wider and taller than 320 pixels: the large layouts and images.
    bool isLargeScreen() const { return screenWidth() > 320 && screenHeight() > 320; }
    platform::Rect clientRect() const { return {0, 0, screenWidth(), screenHeight()}; }

    virtual SoftKeyBar& softKeys() = 0;
    virtual NavPad& navPad() = 0;
    virtual ImageStore& images() = 0;
    virtual const MessageTable& messages() const = 0;
    virtual VelmaraPhone& phone() = 0;
    virtual platform::Registry& registry() = 0;

    // The only way screens change; an index outside 0..8 or the current one does nothing.
    virtual void switchScreen(int index) = 0;
    virtual int currentScreenIndex() const = 0;
    // The screen at index, or null when it has not been made yet.
    virtual Screen* screenAt(int index) const = 0;
    virtual void exitApplication() = 0;

    // Asks for a repaint of rect (the whole client area when empty).
    virtual void invalidate(const platform::Rect& rect = platform::Rect{}) = 0;
    // The two partial-repaint rectangles (slot 0 or 1): a repaint of exactly one of them reaches the
    // screen as that rectangle instead of the whole client area.
    virtual void setPartialRect(int slot, const platform::Rect& rect) = 0;
    // Copies the painted rectangle of the back buffer to the window.
    virtual void present(const platform::Rect& rect) = 0;
    // Handles a pending repaint now (UpdateWindow), before the caller goes on.
    virtual void updateWindow() = 0;

    virtual void post(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) = 0;
    virtual void setTimer(std::uintptr_t id, std::chrono::milliseconds period) = 0;
    virtual void killTimer(std::uintptr_t id) = 0;

    // A modeless dialog made from a template of the resources, drawn over the screen; null when
    // there is no template with that id.
    virtual std::unique_ptr<platform::Dialog> createDialog(int templateId) = 0;
    // The edit-field key adapters' flag: a text-entry dialog is up.
    virtual void setTextEntryActive(bool active) = 0;
    // Keyboard focus back to the main window (no dialog field focused).
    virtual void focusMainWindow() = 0;

    // The listener's own service, when no service is set; null otherwise.
    virtual OwnServicePort* ownService() { return nullptr; }
};
