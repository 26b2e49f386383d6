#include "platform/Image.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "platform/WindowPaint.h"
#include "platform/X11Title.h"

#include "base/DebugLog.h"
#include "base/KeyCodes.h"
#include "base/Messages.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace platform {

namespace {

constexpr std::uintptr_t MK_LBUTTON = 0x0001;

// Below this many handset pixels a side no layout makes sense.
constexpr int kMinimumSide = 120;

// What SDL_RegisterEvents returns when it has no event type left.
constexpr Uint32 kNoEventType = static_cast<Uint32>(-1);
constexpr int kLookAgainMs = 10;

// What is left of a wait of timeoutMs begun at start: -1 for a wait without end, else at least 0.
int millisecondsLeft(int timeoutMs, std::chrono::steady_clock::time_point start)
{
    if (timeoutMs < 0)
        return -1;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return std::max(0, timeoutMs - static_cast<int>(elapsed.count()));
}

// Text that nobody takes (no dialog listening) must not pile up.
constexpr std::size_t kMaxUntakenTexts = 64;

struct KeyMapping
{
    std::uintptr_t key = 0;
    std::intptr_t bits = 0;
};

// The desktop keyboard onto the handset's keys; letters other than Q and P only with Ctrl, for the
// dialogs' clipboard and selection shortcuts.
std::optional<KeyMapping> mapKey(SDL_Keycode sym, Uint16 mod)
{
    switch (sym) {
    case SDLK_F1:
        return KeyMapping{VK_F1};
    case SDLK_F2:
        return KeyMapping{VK_F2};
    case SDLK_F10:
        return KeyMapping{VK_F10};
    case SDLK_SLASH:
    case SDLK_QUESTION:
        return KeyMapping{VK_OEM_2};
    // Ctrl with Up or Down is the volume, for keyboards without volume keys.
    case SDLK_UP:
        return KeyMapping{VK_UP, (mod & KMOD_CTRL) ? kVolumeKeyBit : 0};
    case SDLK_DOWN:
        return KeyMapping{VK_DOWN, (mod & KMOD_CTRL) ? kVolumeKeyBit : 0};
    case SDLK_LEFT:
        return KeyMapping{VK_LEFT};
    case SDLK_RIGHT:
        return KeyMapping{VK_RIGHT};
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER:
        return KeyMapping{VK_RETURN};
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
        return KeyMapping{VK_ESCAPE};
    case SDLK_BACKSPACE:
        return KeyMapping{VK_BACK};
    case SDLK_DELETE:
        return KeyMapping{VK_DELETE};
    case SDLK_TAB:
        return KeyMapping{VK_TAB};
    case SDLK_SPACE:
        return KeyMapping{VK_SPACE};
    case SDLK_q:
        return KeyMapping{VK_Q_KEY};
    case SDLK_p:
        return KeyMapping{VK_P_KEY};
    // The key that carries "+" is "=" unshifted on many layouts.
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
    case SDLK_VOLUMEUP:
        return KeyMapping{VK_UP, kVolumeKeyBit};
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
    case SDLK_VOLUMEDOWN:
        return KeyMapping{VK_DOWN, kVolumeKeyBit};
    default:
        break;
    }
    if (sym >= SDLK_0 && sym <= SDLK_9)
        return KeyMapping{static_cast<std::uintptr_t>('0' + (sym - SDLK_0))};
    if (sym >= SDLK_a && sym <= SDLK_z && (mod & KMOD_CTRL))
        return KeyMapping{static_cast<std::uintptr_t>('A' + (sym - SDLK_a))};
    return std::nullopt;
}

std::intptr_t modifierBits(Uint16 mod)
{
    std::intptr_t bits = 0;
    if (mod & KMOD_SHIFT)
        bits |= kShiftKeyBit;
    if (mod & KMOD_CTRL)
        bits |= kControlKeyBit;
    return bits;
}

// Rounds towards minus infinity, so that a drag left of the window stays left of it.
int toHandset(int windowPixels, int scale)
{
    return windowPixels >= 0 ? windowPixels / scale : -((-windowPixels + scale - 1) / scale);
}

std::intptr_t packPoint(int x, int y)
{
    return static_cast<std::intptr_t>((static_cast<std::uint32_t>(y) & 0xFFFF) << 16 |
                                      (static_cast<std::uint32_t>(x) & 0xFFFF));
}

// Set by Xlib when the connection to the X server breaks. From then on nothing may touch X again:
// a call on a dead connection, or on SDL's second connection (its wake-ups across threads), ends
// in Xlib's default exit handler, which leaves the process without its normal way out.
std::atomic<bool> g_displayLost{false};

int noteDisplayLost(Display*)
{
    g_displayLost = true;
    return 0;
}

// Takes the place of Xlib's exit(1): once it returns, every later call on the connection does
// nothing, and the message loop closes the window as its close button would.
void stayAfterDisplayLost(Display*, void*)
{
    g_displayLost = true;
}

// How other threads wake the event wait. Shared with the queue's wake hook, which may still run
// on a poster's thread while the window is being destroyed.
struct Wakeup
{
    Uint32 eventType = 0;
    std::atomic<bool> pending{false};
    std::atomic<std::thread::id> pumpThread{};
    std::mutex mutex;
    bool sdlUp = true; // guarded by mutex
    // On X11 the wake-up is this counter instead of an SDL event, so that no thread but the
    // pumping one ever talks to the X server.
    int eventFd = -1;

    Wakeup() = default;
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;
    ~Wakeup()
    {
        if (eventFd >= 0)
            ::close(eventFd);
    }
};

class SdlWindow final : public Window
{
public:
    SdlWindow(MessageQueue& queue, const Options& options)
        : m_queue(queue), m_scale(std::max(options.scale, 1)), m_width(std::max(options.width, 1)),
          m_height(std::max(options.height, 1)), m_wakeup(std::make_shared<Wakeup>())
    {
    }

    ~SdlWindow() override
    {
        {
            std::lock_guard lock(m_wakeup->mutex);
            m_wakeup->sdlUp = false;
        }
        m_queue.setWakeHook(nullptr);
        // Tearing down would talk to a server that is gone; the process is on its way out anyway.
        if (g_displayLost)
            return;
        if (m_window)
            SDL_DestroyWindow(m_window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
            SDL_Quit();
    }

    bool open(const Options& options, std::string* error)
    {
        static const Uint32 wakeEventType = SDL_RegisterEvents(1);
        m_wakeup->eventType = wakeEventType;
        m_window =
            SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                             m_width * m_scale, m_height * m_scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
        if (!m_window)
            return fail(error, "SDL_CreateWindow");
        m_windowId = SDL_GetWindowID(m_window);
        const int minimum = std::min({kMinimumSide, m_width.load(), m_height.load()}) * m_scale;
        SDL_SetWindowMinimumSize(m_window, minimum, minimum);
        // The frame is copied straight into the window's own surface (shared memory with the X
        // server): a renderer would keep a third copy of the screen in its texture.
        if (!SDL_GetWindowSurface(m_window))
            return fail(error, "SDL_GetWindowSurface");
        if (!options.iconPath.empty())
            setIcon(options.iconPath);
        // SDL starts text input with the video subsystem; it stays off until a dialog wants it.
        SDL_StopTextInput();

        const Uint32 flags = SDL_GetWindowFlags(m_window);
        m_shown = (flags & SDL_WINDOW_SHOWN) != 0;
        m_minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
        m_focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
        // A window manager may have given us another size than asked for; nobody has laid out yet.
        int windowWidth = 0;
        int windowHeight = 0;
        SDL_GetWindowSize(m_window, &windowWidth, &windowHeight);
        m_width = std::max(windowWidth / m_scale, 1);
        m_height = std::max(windowHeight / m_scale, 1);
        render();

        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(m_window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11)
            m_wakeup->eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_wakeup->eventFd >= 0) {
            XSetIOErrorHandler(noteDisplayLost);
            XSetIOErrorExitHandler(info.info.x11.display, stayAfterDisplayLost, nullptr);
            m_xConnection = ConnectionNumber(info.info.x11.display);
            m_queue.setWakeHook([wakeup = m_wakeup] {
                if (std::this_thread::get_id() == wakeup->pumpThread.load())
                    return;
                const std::uint64_t one = 1;
                [[maybe_unused]] const ssize_t written = ::write(wakeup->eventFd, &one, sizeof one);
            });
        } else if (wakeEventType != kNoEventType) {
            m_queue.setWakeHook([wakeup = m_wakeup] {
                // The pumping thread checks the queue itself before it waits again.
                if (std::this_thread::get_id() == wakeup->pumpThread.load())
                    return;
                if (wakeup->pending.exchange(true))
                    return;
                std::lock_guard lock(wakeup->mutex);
                if (!wakeup->sdlUp)
                    return;
                SDL_Event event{};
                event.type = wakeup->eventType;
                if (SDL_PushEvent(&event) != 1)
                    wakeup->pending = false;
            });
        }
        return true;
    }

    int clientWidth() const override { return m_width; }
    int clientHeight() const override { return m_height; }

    void rotate() override
    {
        if (g_displayLost)
            return;
        if (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MAXIMIZED)
            SDL_RestoreWindow(m_window);
        const int width = m_height;
        const int height = m_width;
        SDL_SetWindowSize(m_window, width * m_scale, height * m_scale);
        clientSizeChanged(width, height);
    }

    void invalidate(const Rect& rect) override
    {
        if (m_paint.add(rect, m_width, m_height))
            m_queue.post(WM_PAINT);
    }

    Rect updateRect() const override { return m_paint.take(); }

    void present(const Canvas& canvas, const Rect& rect) override
    {
        m_paint.presented();
        if (g_displayLost)
            return;
        cairo_surface_t* surface = canvas.surface();
        if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
            cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
            return;
        const cairo_format_t format = cairo_image_surface_get_format(surface);
        if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
            debugLog("Window::present: the back buffer is not a 32-bit image (format %d)", format);
            return;
        }
        // The surface is made again after a resize; a new one holds no frame yet.
        SDL_Surface* target = SDL_GetWindowSurface(m_window);
        if (!target) {
            debugLog("Window::present: SDL_GetWindowSurface: %s", SDL_GetError());
            return;
        }
        if (target != m_lastSurface) {
            m_lastSurface = target;
            m_surfaceValid = false;
        }
        const Rect whole{0, 0, m_width, m_height};
        Rect area = (rect.empty() || !m_surfaceValid) ? whole : PaintRequests::intersect(rect, whole);
        const Rect buffer{0, 0, cairo_image_surface_get_width(surface),
                          cairo_image_surface_get_height(surface)};
        if (buffer.right < whole.right || buffer.bottom < whole.bottom)
            debugLog("Window::present: the back buffer (%d x %d) is smaller than the window (%d x %d)",
                     buffer.right, buffer.bottom, whole.right, whole.bottom);
        area = PaintRequests::intersect(area, buffer);
        if (!area.empty()) {
            cairo_surface_flush(surface);
            const unsigned char* data = cairo_image_surface_get_data(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            SDL_Surface* frame =
                SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(data), buffer.right,
                                                   buffer.bottom, 32, stride, SDL_PIXELFORMAT_ARGB8888);
            if (!frame) {
                debugLog("Window::present: SDL_CreateRGBSurfaceWithFormatFrom: %s", SDL_GetError());
                return;
            }
            // Cairo's spare alpha byte means nothing; whole handset pixels, as the picture was drawn.
            SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
            if (!m_surfaceValid)
                SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
            SDL_Rect from{area.left, area.top, area.width(), area.height()};
            SDL_Rect to{area.left * m_scale, area.top * m_scale, area.width() * m_scale,
                        area.height() * m_scale};
            const int copied = m_scale == 1 ? SDL_BlitSurface(frame, &from, target, &to)
                                            : SDL_BlitScaled(frame, &from, target, &to);
            SDL_FreeSurface(frame);
            if (copied != 0) {
                debugLog("Window::present: copying the frame: %s", SDL_GetError());
                return;
            }
            if (m_surfaceValid) {
                SDL_UpdateWindowSurfaceRects(m_window, &to, 1);
                return;
            }
        }
        m_surfaceValid = true;
        render();
    }

    void pumpEvents(int timeoutMs) override
    {
        m_wakeup->pumpThread = std::this_thread::get_id();
        if (m_xConnection >= 0)
            pumpX11Events(timeoutMs);
        else
            pumpSdlEvents(timeoutMs);
    }

    // Waits on the X connection and on the wake-up counter together, as SDL's own wait does on
    // X11 but without SDL's second connection.
    void pumpX11Events(int timeoutMs)
    {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            bool posted = false;
            SDL_Event event;
            while (!g_displayLost && SDL_PollEvent(&event))
                posted |= handle(event);
            if (g_displayLost)
                posted |= closeForLostDisplay();
            if (posted)
                return;
            const int wait = millisecondsLeft(timeoutMs, start);
            if (wait == 0)
                return;
            // A dead connection reads as ready for ever; only the wake-ups count then.
            pollfd ready[2] = {{m_wakeup->eventFd, POLLIN, 0},
                               {g_displayLost ? -1 : m_xConnection, POLLIN, 0}};
            const int count = ::poll(ready, 2, wait);
            if (count < 0 && errno != EINTR)
                return;
            if (ready[0].revents & POLLIN) {
                std::uint64_t wakeups = 0;
                [[maybe_unused]] const ssize_t read = ::read(m_wakeup->eventFd, &wakeups, sizeof wakeups);
                return;
            }
            if (count == 0)
                return;
        }
    }

    // Once: the loss is logged and turned into the close button's message, so that the program
    // leaves by its normal way (player stopped, files of ours removed).
    bool closeForLostDisplay()
    {
        if (m_lossReported)
            return false;
        m_lossReported = true;
        debugLog("Window: the display went away");
        std::fprintf(stderr, "velmara: the display went away; closing\n");
        m_shown = false;
        m_focused = false;
        m_queue.post(WM_CLOSE);
        return true;
    }

    void pumpSdlEvents(int timeoutMs)
    {
        bool posted = false;
        SDL_Event event;
        while (SDL_PollEvent(&event))
            posted |= handle(event);
        if (posted)
            return;
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            int wait = millisecondsLeft(timeoutMs, start);
            if (wait == 0)
                return;
            // Without a wake event, posts from other threads are noticed by looking often.
            if (m_wakeup->eventType == kNoEventType && (wait < 0 || wait > kLookAgainMs))
                wait = kLookAgainMs;
            if (!SDL_WaitEventTimeout(&event, wait))
                return;
            posted |= handle(event);
            while (SDL_PollEvent(&event))
                posted |= handle(event);
            if (posted)
                return;
        }
    }

    void setTextInput(bool on) override
    {
        if (g_displayLost)
            return;
        if (on)
            SDL_StartTextInput();
        else
            SDL_StopTextInput();
    }

    std::string takeTextInput(std::intptr_t id) override
    {
        std::lock_guard lock(m_textMutex);
        const auto found = m_texts.find(id);
        if (found == m_texts.end())
            return {};
        std::string text = std::move(found->second);
        m_texts.erase(found);
        return text;
    }

    std::string clipboardText() override
    {
        if (g_displayLost)
            return {};
        char* text = SDL_GetClipboardText();
        if (!text)
            return {};
        std::string copy = text;
        SDL_free(text);
        return copy;
    }

    bool isVisible() const override { return m_shown && !m_minimized; }
    bool isFocused() const override { return m_focused; }
    std::uint64_t inputsTaken() const override { return m_inputsTaken; }

    void raise() override
    {
        if (g_displayLost)
            return;
        const Uint32 flags = SDL_GetWindowFlags(m_window);
        if (flags & SDL_WINDOW_MINIMIZED)
            SDL_RestoreWindow(m_window);
        if (!(flags & SDL_WINDOW_SHOWN))
            SDL_ShowWindow(m_window);
        SDL_RaiseWindow(m_window);
    }

    void setTitle(const std::string& title) override
    {
        if (g_displayLost)
            return;
        SDL_SetWindowTitle(m_window, title.c_str());
        platform::setX11Utf8Title(m_window, title);
    }

private:
    bool fail(std::string* error, const char* what)
    {
        const std::string reason = std::string(what) + ": " + SDL_GetError();
        debugLog("Window::createSdl: %s", reason.c_str());
        if (error)
            *error = reason;
        return false;
    }

    void setIcon(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::unique_ptr<Image> image = Image::decode(bytes);
        if (!image) {
            debugLog("Window::createSdl: couldn't read the icon %s", path.c_str());
            return;
        }
        SDL_Surface* icon =
            SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(image->pixels()), image->width(),
                                               image->height(), 32, image->stride(), SDL_PIXELFORMAT_RGBA32);
        if (!icon)
            return;
        SDL_SetWindowIcon(m_window, icon);
        SDL_FreeSurface(icon);
    }

    // Shows the whole window surface: black until the first frame is in it.
    void render()
    {
        SDL_Surface* target = SDL_GetWindowSurface(m_window);
        if (!target)
            return;
        if (!m_surfaceValid)
            SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
        SDL_UpdateWindowSurface(m_window);
    }

    void clientSizeChanged(int width, int height)
    {
        width = std::max(width, 1);
        height = std::max(height, 1);
        if (width == m_width && height == m_height)
            return;
        m_width = width;
        m_height = height;
        m_surfaceValid = false;
        m_paint.addAfterResize(width, height);
        m_queue.post(WM_WINDOWPOSCHANGED);
        m_queue.post(WM_PAINT);
    }

    // True when something was posted or another thread asked the wait to end.
    bool handle(const SDL_Event& event)
    {
        if (event.type == m_wakeup->eventType) {
            m_wakeup->pending = false;
            return true;
        }
        if (event.type == SDL_KEYUP || event.type == SDL_MOUSEBUTTONUP || event.type == SDL_MOUSEWHEEL)
            ++m_inputsTaken;
        switch (event.type) {
        case SDL_WINDOWEVENT:
            return event.window.windowID == m_windowId && handleWindowEvent(event.window);
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return handleKey(event.key);
        case SDL_TEXTINPUT:
            return handleText(event.text.text);
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (event.button.button != SDL_BUTTON_LEFT)
                return false;
            m_lastMove.reset();
            m_queue.post(event.type == SDL_MOUSEBUTTONDOWN ? WM_LBUTTONDOWN : WM_LBUTTONUP,
                         event.type == SDL_MOUSEBUTTONDOWN ? MK_LBUTTON : 0,
                         packPoint(toHandset(event.button.x, m_scale), toHandset(event.button.y, m_scale)));
            return true;
        case SDL_MOUSEMOTION: {
            const std::intptr_t point =
                packPoint(toHandset(event.motion.x, m_scale), toHandset(event.motion.y, m_scale));
            const std::uintptr_t buttons = (event.motion.state & SDL_BUTTON_LMASK) ? MK_LBUTTON : 0;
            // Several window pixels make one handset pixel when scaled.
            if (m_lastMove && m_lastMove->first == point && m_lastMove->second == buttons)
                return false;
            m_lastMove.emplace(point, buttons);
            m_queue.post(WM_MOUSEMOVE, buttons, point);
            return true;
        }
        case SDL_MOUSEWHEEL: {
            const int turn = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            if (turn == 0)
                return false;
            m_queue.post(WM_MOUSEWHEEL, 0, turn);
            return true;
        }
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            m_surfaceValid = false;
            invalidate(Rect{});
            return true;
        default:
            return false;
        }
    }

    bool handleWindowEvent(const SDL_WindowEvent& window)
    {
        const bool wasVisible = isVisible();
        const bool posted = handleWindowEventOnly(window);
        if (isVisible() == wasVisible)
            return posted;
        m_queue.post(UM_VISIBILITY_CHANGED, isVisible() ? 1 : 0);
        return true;
    }

    bool handleWindowEventOnly(const SDL_WindowEvent& window)
    {
        switch (window.event) {
        // On X11 an unmapped window is reported hidden and minimised, and mapping it again (as
        // SDL_RestoreWindow does) may come without a restore event.
        case SDL_WINDOWEVENT_SHOWN:
            m_shown = true;
            m_minimized = false;
            return false;
        case SDL_WINDOWEVENT_HIDDEN:
            m_shown = false;
            return false;
        case SDL_WINDOWEVENT_MINIMIZED:
            m_minimized = true;
            return false;
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
            m_minimized = false;
            return false;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            m_focused = true;
            return false;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            m_focused = false;
            return false;
        case SDL_WINDOWEVENT_EXPOSED:
            invalidate(Rect{});
            return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            const int width = m_width;
            const int height = m_height;
            clientSizeChanged(window.data1 / m_scale, window.data2 / m_scale);
            return width != m_width || height != m_height;
        }
        case SDL_WINDOWEVENT_CLOSE:
            m_queue.post(WM_CLOSE);
            return true;
        default:
            return false;
        }
    }

    bool handleKey(const SDL_KeyboardEvent& key)
    {
        const bool down = key.type == SDL_KEYDOWN;
        const SDL_Keycode sym = key.keysym.sym;
        const Uint16 mod = key.keysym.mod;
        if (sym == SDLK_r && (mod & KMOD_CTRL)) {
            if (!down || key.repeat)
                return false;
            rotate();
            return true;
        }
        if (sym == SDLK_AUDIOPLAY || sym == SDLK_AUDIONEXT) {
            if (!down || key.repeat)
                return false;
            m_queue.post(UM_MEDIA_KEY, sym == SDLK_AUDIOPLAY ? MEDIA_KEY_PLAY_PAUSE : MEDIA_KEY_NEXT);
            return true;
        }
        // A key goes up as it went down, with the same code and modifier bits, whichever of it and
        // its modifiers is let go first.
        if (!down) {
            const auto pressed = m_keysDown.find(sym);
            if (pressed == m_keysDown.end())
                return false;
            const KeyMapping mapped = pressed->second;
            m_keysDown.erase(pressed);
            m_queue.post(WM_KEYUP, mapped.key, mapped.bits);
            return true;
        }
        std::optional<KeyMapping> mapped = mapKey(sym, mod);
        if (!mapped)
            return false;
        mapped->bits |= modifierBits(mod);
        m_keysDown[sym] = *mapped;
        m_queue.post(WM_KEYDOWN, mapped->key, mapped->bits);
        return true;
    }

    bool handleText(const char* text)
    {
        std::intptr_t id = 0;
        {
            std::lock_guard lock(m_textMutex);
            id = ++m_lastTextId;
            m_texts.emplace(id, text);
            if (m_texts.size() > kMaxUntakenTexts)
                m_texts.erase(m_texts.begin());
        }
        m_queue.post(UM_TEXT_INPUT, 0, id);
        return true;
    }

    MessageQueue& m_queue;
    const int m_scale;
    // Read by invalidate(), which any thread may call.
    std::atomic<int> m_width;
    std::atomic<int> m_height;
    std::shared_ptr<Wakeup> m_wakeup;

    SDL_Window* m_window = nullptr;
    Uint32 m_windowId = 0;
    int m_xConnection = -1; // the X server's socket, on X11
    bool m_lossReported = false;
    SDL_Surface* m_lastSurface = nullptr; // the window surface the last frame went into
    bool m_surfaceValid = false;          // it holds a whole frame
    mutable PaintRequests m_paint;

    std::atomic<bool> m_shown{false};
    std::atomic<bool> m_minimized{false};
    std::atomic<bool> m_focused{false};

    std::optional<std::pair<std::intptr_t, std::uintptr_t>> m_lastMove;
    std::map<SDL_Keycode, KeyMapping> m_keysDown;
    std::uint64_t m_inputsTaken = 0;

    std::mutex m_textMutex;
    std::intptr_t m_lastTextId = 0;
    std::map<std::intptr_t, std::string> m_texts;
};

} // namespace

std::unique_ptr<Window> Window::createSdl(MessageQueue& queue, const Options& options, std::string* error)
{
    // The client handles its own signals; a radio must not keep the screen saver away; and a
    // compositor should go on compositing a small window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // One small picture copied a few times a second needs no GPU: the window's plain surface starts
    // faster, takes far less memory and works on any display. Without this hint SDL would load
    // OpenGL to back that surface.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        const std::string reason = std::string("SDL_Init: ") + SDL_GetError();
        debugLog("Window::createSdl: %s", reason.c_str());
        if (error)
            *error = reason;
        return nullptr;
    }
    Options chosen = options;
    if (chosen.scale <= 0) {
        float dpi = 0;
        if (SDL_GetDisplayDPI(0, &dpi, nullptr, nullptr) != 0)
            dpi = 0;
        chosen.scale = windowScaleForDpi(dpi);
        debugLog("Window::createSdl: display at %.0f DPI, scale %d", static_cast<double>(dpi), chosen.scale);
    }
    auto window = std::make_unique<SdlWindow>(queue, chosen);
    if (!window->open(chosen, error))
        return nullptr;
    return window;
}

int Window::windowScaleForDpi(float dpi)
{
    if (!(dpi > 0))
        return 1;
    return std::clamp(static_cast<int>((dpi + 20.0f) / 96.0f), 1, 8);
}

} // namespace platform
