/*
 * Tests platform::Window in two back ends. The headless one is checked for how invalidations merge
 * into a single WM_PAINT, how a request made during a paint gets a paint of its own, how rotation
 * orders its resize and paint messages, and that pumpEvents wakes on posts and timers. The SDL one
 * runs against a private X server per test: xdotool drives keys, pointer and window management,
 * while Xlib reads pixels, keyboard maps and the icon property. pump() moves queued messages into
 * m_seen and records each WM_PAINT's update rect in m_paints, and the helpers wait on those lists
 * until a deadline. A last free test checks windowScaleForDpi.
 */
#include "platform/Window.h"
#include "platform/Canvas.h"
#include "platform/Image.h"
#include "platform/MessageQueue.h"

#include "base/BuildPaths.h"

#include "base/KeyCodes.h"
#include "base/Messages.h"
#include "tests/support/XServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// posix_spawnp needs the process environment, which the C library exposes as this global.
extern char** environ;

namespace platform {

// Lets gtest print rectangles in failure messages. It lives in platform so that argument-dependent
// lookup finds it.
std::ostream& operator<<(std::ostream& out, const Rect& rect)
{
    return out << "(" << rect.left << ", " << rect.top << ", " << rect.right << ", " << rect.bottom << ")";
}

} // namespace platform

namespace {

using namespace std::chrono_literals;
using platform::Message;
using platform::Rect;
using platform::Window;

// Long enough that a missing message is a fault, not a slow machine.
constexpr auto kPatience = 20s;

// Takes every message currently queued, in order. peek removes each one, so the queue is empty
// afterwards.
std::vector<Message> drain(platform::MessageQueue& queue)
{
    std::vector<Message> messages;
    Message message;
    while (queue.peek(message))
        messages.push_back(message);
    return messages;
}

// Keeps just the message numbers, for comparing sequences.
std::vector<std::uint32_t> numbers(const std::vector<Message>& messages)
{
    std::vector<std::uint32_t> result;
    for (const Message& message : messages)
        result.push_back(message.message);
    return result;
}

// Builds options for a handset of width by height pixels, shown at scale window pixels per handset
// pixel.
Window::Options handset(int width, int height, int scale = 1)
{
    Window::Options options;
    options.width = width;
    options.height = height;
    options.scale = scale;
    return options;
}

// ---- The headless back end: the paint and resize messages the shell relies on.

class HeadlessWindowTest : public testing::Test
{
protected:
    platform::MessageQueue m_queue;
    // Declared after m_queue, which the window posts into.
    std::unique_ptr<Window> m_window = Window::createHeadless(m_queue, handset(240, 320));
};

TEST_F(HeadlessWindowTest, RequestsBeforeThePaintMergeIntoOneWmPaint)
{
    // painted holds the update rect expected at the one WM_PAINT, or nothing when no message may
    // be posted at all.
    struct Case
    {
        const char* name;
        std::vector<Rect> requests;
        std::optional<Rect> painted; // none: no WM_PAINT at all
    };
    // Rectangles are left, top, right, bottom, with right and bottom exclusive on the 240x320
    // area. So {200,300,300,400} clips to {200,300,240,320}, and one starting at x 240 or y 320
    // lies wholly outside. An empty rect stands for the whole area.
    const Case cases[] = {
        {"one rectangle", {{10, 20, 30, 40}}, Rect{10, 20, 30, 40}},
        {"two apart make their bounding box", {{10, 20, 30, 40}, {100, 5, 110, 25}}, Rect{10, 5, 110, 40}},
        {"an empty request is the whole client area", {{}}, Rect{0, 0, 240, 320}},
        {"whole area swallows a part", {{10, 20, 30, 40}, {}}, Rect{0, 0, 240, 320}},
        {"clipped to the client area", {{200, 300, 300, 400}, {-5, -5, 5, 5}}, Rect{0, 0, 240, 320}},
        {"partly outside", {{200, 300, 300, 400}}, Rect{200, 300, 240, 320}},
        {"wholly outside asks for nothing", {{240, 0, 300, 10}, {0, 320, 10, 330}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh queue and window per case, so no paint left over from the previous case merges
        // in.
        platform::MessageQueue queue;
        const std::unique_ptr<Window> window = Window::createHeadless(queue, handset(240, 320));
        for (const Rect& request : c.requests)
            window->invalidate(request);
        const std::vector<Message> posted = drain(queue);
        if (!c.painted) {
            EXPECT_TRUE(posted.empty());
            continue;
        }
        // However many requests there are, exactly one WM_PAINT is posted.
        ASSERT_EQ(numbers(posted), std::vector<std::uint32_t>{WM_PAINT});
        EXPECT_EQ(window->updateRect(), *c.painted);
    }
}

TEST_F(HeadlessWindowTest, ARequestMadeWhilePaintingGetsAPaintOfItsOwn)
{
    m_window->invalidate(Rect{10, 10, 20, 20});
    ASSERT_EQ(numbers(drain(m_queue)), std::vector<std::uint32_t>{WM_PAINT});
    EXPECT_EQ(m_window->updateRect(), (Rect{10, 10, 20, 20}));
    // Asked again while the same paint is handled, the answer does not change.
    EXPECT_EQ(m_window->updateRect(), (Rect{10, 10, 20, 20}));

    // Something the paint itself changed: it must not be swallowed by the paint under way.
    m_window->invalidate(Rect{50, 60, 70, 80});
    // Presenting the first area ends that paint. The area invalidated in the meantime is posted as
    // a new WM_PAINT instead of being merged and cleared.
    m_window->present(platform::Canvas(1, 1), Rect{10, 10, 20, 20});
    ASSERT_EQ(numbers(drain(m_queue)), std::vector<std::uint32_t>{WM_PAINT});
    EXPECT_EQ(m_window->updateRect(), (Rect{50, 60, 70, 80}));
    m_window->present(platform::Canvas(1, 1), Rect{50, 60, 70, 80});
    // After its own present, nothing is pending and no further paint is posted.
    EXPECT_TRUE(m_window->updateRect().empty());
    EXPECT_TRUE(drain(m_queue).empty());
}

TEST_F(HeadlessWindowTest, RotateSwapsTheSidesAndRepaintsAfterTheResizeMessage)
{
    // A paint already queued must not draw the old layout at the new size: the whole area goes to
    // the paint that follows WM_WINDOWPOSCHANGED.
    m_window->invalidate(Rect{0, 0, 10, 10});
    m_window->rotate();
    EXPECT_EQ(m_window->clientWidth(), 320);
    EXPECT_EQ(m_window->clientHeight(), 240);
    const std::vector<Message> posted = drain(m_queue);
    // The paint queued before rotation is still posted but finds nothing to update. The whole
    // rotated area goes to the paint after WM_WINDOWPOSCHANGED.
    ASSERT_EQ(numbers(posted), (std::vector<std::uint32_t>{WM_PAINT, WM_WINDOWPOSCHANGED, WM_PAINT}));
    // updateRect is read once per WM_PAINT: the first read is empty, the second is the whole
    // 320x240.
    EXPECT_TRUE(m_window->updateRect().empty());
    EXPECT_EQ(m_window->updateRect(), (Rect{0, 0, 320, 240}));

    // Rotating back with no paint pending gives only the resize and a whole-area paint.
    m_window->rotate();
    EXPECT_EQ(m_window->clientWidth(), 240);
    EXPECT_EQ(m_window->clientHeight(), 320);
    EXPECT_EQ(numbers(drain(m_queue)), (std::vector<std::uint32_t>{WM_WINDOWPOSCHANGED, WM_PAINT}));
    EXPECT_EQ(m_window->updateRect(), (Rect{0, 0, 240, 320}));
}

TEST_F(HeadlessWindowTest, PumpEventsEndsWhenAnotherThreadPostsOrSetsATimer)
{
    // Waiting without limit but for timers, as the message loop does: a wake-up that goes missing
    // hangs here rather than passing slowly.
    const std::vector<std::function<void()>> wakers = {
        [this] { m_queue.post(UM_TRACKS_DONE, 100000); },
        [this] { m_queue.setTimer(200, 10ms); },
    };
    // Each waker runs on its own thread, while this thread blocks in pumpEvents.
    for (const auto& waker : wakers) {
        std::thread other(waker);
        Message message;
        while (!m_queue.peek(message)) {
            // With no timer set, the wait is milliseconds::max, turned into -1 to wait without
            // limit. Otherwise the wait lasts no longer than the next timer.
            const auto untilTimer = m_queue.timeUntilNextTimer();
            m_window->pumpEvents(
                untilTimer == std::chrono::milliseconds::max() ? -1 : static_cast<int>(untilTimer.count()));
        }
        other.join();
        EXPECT_TRUE(message.message == UM_TRACKS_DONE || message.message == WM_TIMER);
        // Timer 200 is killed so it cannot wake a later round.
        m_queue.killTimer(200);
    }
}

// ---- The real window, on an X server of the test's own.

struct ProcessOutput
{
    // Stays -1 unless the child exits normally.
    int status = -1;
    std::string out;
};

// Runs a program (no shell) and returns its exit status and standard output.
ProcessOutput run(const std::vector<std::string>& args)
{
    ProcessOutput result;
    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of the child except through the dup2 below, so the read end
    // sees end of file once the child exits.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    // Standard error goes to /dev/null, so tool messages stay out of the captured output.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for argv[0]. The parent closes its write end right after;
    // otherwise read would never see end of file.
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (error == 0) {
        char buffer[512];
        ssize_t count;
        // Reads to end of file, retrying on EINTR; any other read error ends the loop.
        while ((count = ::read(pipeFds[0], buffer, sizeof(buffer))) > 0 || (count < 0 && errno == EINTR)) {
            if (count > 0)
                result.out.append(buffer, static_cast<std::size_t>(count));
        }
        int status = 0;
        // Reaps the child, retrying on EINTR. A child killed by a signal reports -1.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(pipeFds[0]);
    return result;
}

// Sets an environment variable for a test and puts the old value back afterwards.
class ScopedEnv
{
public:
    // Remembers the old value, if any, so the destructor can restore or remove it.
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    // Not copyable, since two copies would each restore the same variable.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Points at the name given to the constructor, so that string must outlive this object; string
    // literals are used here.
    const char* m_name;
    std::optional<std::string> m_old;
};

// A key message cut down to the three fields compared; the defaulted == compares all of them.
struct KeyMessage
{
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    bool operator==(const KeyMessage&) const = default;
};

std::ostream& operator<<(std::ostream& out, const KeyMessage& key)
{
    // Any message other than down or up prints as media, the only other kind keysFrom keeps.
    const char* name = key.message == WM_KEYDOWN ? "down" : key.message == WM_KEYUP ? "up" : "media";
    return out << "{" << name << " " << key.wParam << " lParam 0x" << std::hex << key.lParam << std::dec
               << "}";
}

KeyMessage down(std::uintptr_t key, std::intptr_t bits = 0)
{
    return {WM_KEYDOWN, key, bits};
}

KeyMessage up(std::uintptr_t key, std::intptr_t bits = 0)
{
    return {WM_KEYUP, key, bits};
}

// Packs a point the way the window's lParam does, with x in the low 16 bits and y in the high
// ones.
std::intptr_t point(int x, int y)
{
    return x | (y << 16);
}

// Each test has an X server of its own, as it has when CTest runs it alone: a server that has just
// seen another client's connections close now and then resets the next one to connect.
class SdlWindowTest : public testing::Test
{
protected:
    // Skips rather than fails when no X server can be started. DISPLAY and SDL_VIDEODRIVER then
    // point SDL at the test's server.
    void SetUp() override
    {
        std::string why;
        m_server = XServer::start(why, true);
        if (!m_server)
            GTEST_SKIP() << "no X server for the real window: " << why;
        m_display.emplace("DISPLAY", m_server->display());
        m_driver.emplace("SDL_VIDEODRIVER", "x11");
    }

    // Tears down in reverse: the window and the test's own connection go before the environment
    // and the server they use.
    void TearDown() override
    {
        m_window.reset();
        if (m_x)
            XCloseDisplay(m_x);
        m_x = nullptr;
        m_driver.reset();
        m_display.reset();
        m_server.reset();
    }

    // Opens the real window, finds it on the X server by its title and gives it the keyboard.
    void open(const Window::Options& options)
    {
        std::string error;
        m_window = Window::createSdl(m_queue, options, &error);
        ASSERT_TRUE(m_window) << error;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        // The window is found by its exact title. The search is polled while pumping, so the
        // window gets the chance to be mapped, and the first id in the output is kept.
        while (m_windowId.empty() && std::chrono::steady_clock::now() < deadline) {
            pump();
            const ProcessOutput found = run({"xdotool", "search", "--name", "^Velmara$"});
            if (found.status == 0 && !found.out.empty())
                m_windowId = found.out.substr(0, found.out.find('\n'));
        }
        ASSERT_FALSE(m_windowId.empty()) << "the window never appeared";
        // Focus is requested and then waited for, since key events only go to the focused window.
        ASSERT_EQ(xdotool({"windowfocus", m_windowId}), 0);
        ASSERT_TRUE(pumpUntil([this] { return m_window->isFocused(); }))
            << "the window never got the keyboard";
    }

    int xdotool(std::vector<std::string> args)
    {
        args.insert(args.begin(), "xdotool");
        return run(args).status;
    }

    void pump()
    {
        // Waits up to 50 ms for window events, then moves everything queued into m_seen, reading
        // updateRect at each WM_PAINT as a paint handler would.
        m_window->pumpEvents(50);
        Message message;
        while (m_queue.peek(message)) {
            if (message.message == WM_PAINT)
                m_paints.push_back(m_window->updateRect());
            m_seen.push_back(message);
        }
    }

    // Pumps until done() holds; false when it never did.
    bool pumpUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            pump();
        }
        return true;
    }

    // Tells whether a message number appears at or after index from.
    bool seen(std::uint32_t number, std::size_t from = 0) const
    {
        for (std::size_t i = from; i < m_seen.size(); ++i) {
            if (m_seen[i].message == number)
                return true;
        }
        return false;
    }

    // The key messages that one xdotool key command makes, ended by a '9' that is not returned.
    std::vector<KeyMessage> keysFrom(const std::vector<std::string>& keys)
    {
        // Messages from before this command are not looked at.
        const std::size_t from = m_seen.size();
        std::vector<std::string> args = {"key"};
        args.insert(args.end(), keys.begin(), keys.end());
        // A trailing 9 shows that all earlier keys have been delivered, since its key-up is the
        // last thing waited for.
        args.push_back("9");
        EXPECT_EQ(xdotool(args), 0);
        const bool ended = pumpUntil([&] {
            return m_seen.size() > from && m_seen.back().message == WM_KEYUP && m_seen.back().wParam == '9';
        });
        EXPECT_TRUE(ended) << "the closing key never arrived";
        std::vector<KeyMessage> result;
        for (std::size_t i = from; i < m_seen.size(); ++i) {
            const Message& m = m_seen[i];
            if (m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == UM_MEDIA_KEY)
                result.push_back({m.message, m.wParam, m.lParam});
        }
        // The 9's down and up are dropped only when they are the last two, so an unexpected tail
        // stays visible in the result.
        if (ended && result.size() >= 2 && result[result.size() - 2] == down('9'))
            result.resize(result.size() - 2);
        return result;
    }

    // The test's own connection to the X server.
    Display* x()
    {
        // Opened once on first use and closed in TearDown.
        if (!m_x)
            m_x = XOpenDisplay(m_server->display().c_str());
        return m_x;
    }

    // 0xRRGGBB of one window pixel as the X server has it.
    std::uint32_t screenPixel(int px, int py)
    {
        // 0xFFFFFFFF lies outside the 24-bit range, so a failed read never equals an expected
        // colour.
        if (!x())
            return 0xFFFFFFFF;
        // The window id from xdotool is printed in decimal, hence stoul.
        XImage* image = XGetImage(x(), std::stoul(m_windowId), px, py, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0xFFFFFFFF;
        const std::uint32_t pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }

    // What the last visibility message said: 1 seen, 0 hidden, -1 none yet.
    int lastVisibility() const
    {
        for (auto m = m_seen.rbegin(); m != m_seen.rend(); ++m) {
            if (m->message == UM_VISIBILITY_CHANGED)
                return static_cast<int>(m->wParam);
        }
        return -1;
    }

    // Gives a key symbol a key of its own on the server's keyboard. xdotool otherwise lends it a key
    // only while it types, and the window may look the key up after it has been taken back.
    bool bindToSpareKey(const char* keysymName)
    {
        const KeySym symbol = XStringToKeysym(keysymName);
        int first = 0;
        int last = 0;
        if (!x() || symbol == NoSymbol)
            return false;
        // The keyboard map is scanned from the highest keycode down for one with no symbols at
        // all.
        XDisplayKeycodes(x(), &first, &last);
        int perKey = 0;
        KeySym* map = XGetKeyboardMapping(x(), static_cast<KeyCode>(first), last - first + 1, &perKey);
        int spare = 0;
        for (int code = last; code >= first && spare == 0; --code) {
            bool empty = true;
            for (int i = 0; i < perKey; ++i)
                empty = empty && map[(code - first) * perKey + i] == NoSymbol;
            if (empty)
                spare = code;
        }
        XFree(map);
        if (spare == 0)
            return false;
        // The symbol fills both columns, so it is the same with and without Shift.
        KeySym symbols[2] = {symbol, symbol};
        XChangeKeyboardMapping(x(), spare, 2, symbols, 1);
        // XSync makes sure the mapping is in place before xdotool types.
        XSync(x(), False);
        return true;
    }

    std::unique_ptr<XServer> m_server;
    std::optional<ScopedEnv> m_display;
    std::optional<ScopedEnv> m_driver;
    platform::MessageQueue m_queue;
    std::unique_ptr<Window> m_window;
    std::string m_windowId;
    std::vector<Message> m_seen;
    std::vector<Rect> m_paints;
    Display* m_x = nullptr;
};

TEST_F(SdlWindowTest, TheWindowIsTitledSizedInHandsetPixelsTimesTheScaleAndHasItsIcon)
{
    Window::Options options = handset(240, 320, 2);
    options.iconPath = buildResourceDir() + "/icons/hicolor/64x64/apps/velmara.png";
    ASSERT_NO_FATAL_FAILURE(open(options));
    EXPECT_EQ(run({"xdotool", "getwindowname", m_windowId}).out, "Velmara\n");
    // A 240x320 handset at scale 2 gives a 480x640 window, while the client size stays in handset
    // pixels.
    EXPECT_NE(run({"xdotool", "getwindowgeometry", m_windowId}).out.find("Geometry: 480x640"),
              std::string::npos);
    EXPECT_EQ(m_window->clientWidth(), 240);
    EXPECT_EQ(m_window->clientHeight(), 320);
    EXPECT_TRUE(m_window->isVisible());

    // The icon as the desktop reads it: width, height, then ARGB pixels row by row.
    std::ifstream png(options.iconPath, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(png), std::istreambuf_iterator<char>()};
    const std::unique_ptr<platform::Image> icon = platform::Image::decode(bytes);
    ASSERT_TRUE(icon);
    ASSERT_TRUE(x());
    // Two leading words for width and height, then one word per pixel.
    const long words = 2 + icon->width() * icon->height();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    // Asks for exactly that many words. Xlib returns 32-bit format data as an array of long, so
    // each element is read as unsigned long.
    ASSERT_EQ(XGetWindowProperty(x(), std::stoul(m_windowId), XInternAtom(x(), "_NET_WM_ICON", False), 0,
                                 words, False, AnyPropertyType, &type, &format, &count, &left, &data),
              Success);
    ASSERT_EQ(count, static_cast<unsigned long>(words));
    const auto* property = reinterpret_cast<const unsigned long*>(data);
    EXPECT_EQ(property[0], static_cast<unsigned long>(icon->width()));
    EXPECT_EQ(property[1], static_cast<unsigned long>(icon->height()));
    // A coloured pixel shows the channel order too.
    int colouredPixels = 0;
    for (int row = 0; row < icon->height(); ++row) {
        for (int column = 0; column < icon->width(); ++column) {
            const std::uint8_t* rgba = icon->pixels() + row * icon->stride() + column * 4;
            // Skips grey pixels (red equal to blue) and partly transparent ones, so each pixel
            // checked shows whether red and blue were swapped.
            if (rgba[0] == rgba[2] || rgba[3] != 255)
                continue;
            ++colouredPixels;
            // The decoder's RGBA is rebuilt as opaque ARGB. The property word is masked to 32 bits
            // before comparing.
            const unsigned long argb = 0xFF000000ul | rgba[0] << 16 | rgba[1] << 8 | rgba[2];
            ASSERT_EQ(property[2 + row * icon->width() + column] & 0xFFFFFFFF, argb)
                << "at " << column << ", " << row;
        }
    }
    EXPECT_GT(colouredPixels, 0);
    XFree(data);
}

TEST_F(SdlWindowTest, KeysThroughTheXServerBecomeHandsetKeys)
{
    ASSERT_NO_FATAL_FAILURE(open(Window::Options()));
    struct Case
    {
        std::vector<std::string> keys;
        std::vector<KeyMessage> expected;
    };
    // Volume keys keep the arrow codes and carry kVolumeKeyBit.
    const std::intptr_t volume = kVolumeKeyBit;
    // Each case is typed as one xdotool command. The last case lists keys that must produce no
    // message at all.
    const Case cases[] = {
        {{"F1"}, {down(VK_F1), up(VK_F1)}},
        {{"F2"}, {down(VK_F2), up(VK_F2)}},
        {{"Up", "Down", "Left", "Right"},
         {down(VK_UP), up(VK_UP), down(VK_DOWN), up(VK_DOWN), down(VK_LEFT), up(VK_LEFT), down(VK_RIGHT),
          up(VK_RIGHT)}},
        {{"Return", "KP_Enter"}, {down(VK_RETURN), up(VK_RETURN), down(VK_RETURN), up(VK_RETURN)}},
        {{"Escape"}, {down(VK_ESCAPE), up(VK_ESCAPE)}},
        {{"BackSpace", "Delete"}, {down(VK_BACK), up(VK_BACK), down(VK_DELETE), up(VK_DELETE)}},
        {{"Tab", "shift+Tab"},
         {down(VK_TAB), up(VK_TAB), down(VK_TAB, kShiftKeyBit), up(VK_TAB, kShiftKeyBit)}},
        {{"0", "5"}, {down('0'), up('0'), down('5'), up('5')}},
        {{"q", "p"}, {down(VK_Q_KEY), up(VK_Q_KEY), down(VK_P_KEY), up(VK_P_KEY)}},
        {{"equal", "KP_Add", "XF86AudioRaiseVolume"},
         {down(VK_UP, volume), up(VK_UP, volume), down(VK_UP, volume), up(VK_UP, volume), down(VK_UP, volume),
          up(VK_UP, volume)}},
        // "+" typed as Shift and "=".
        {{"plus"}, {down(VK_UP, volume | kShiftKeyBit), up(VK_UP, volume | kShiftKeyBit)}},
        {{"minus", "KP_Subtract", "XF86AudioLowerVolume"},
         {down(VK_DOWN, volume), up(VK_DOWN, volume), down(VK_DOWN, volume), up(VK_DOWN, volume),
          down(VK_DOWN, volume), up(VK_DOWN, volume)}},
        {{"ctrl+v"}, {down('V', kControlKeyBit), up('V', kControlKeyBit)}},
        {{"XF86AudioPlay", "XF86AudioNext"},
         {{UM_MEDIA_KEY, MEDIA_KEY_PLAY_PAUSE, 0}, {UM_MEDIA_KEY, MEDIA_KEY_NEXT, 0}}},
        {{"a", "F12", "Shift_L", "Home"}, {}},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& key : c.keys)
            name += key + " ";
        SCOPED_TRACE(name);
        EXPECT_EQ(keysFrom(c.keys), c.expected);
    }
}

TEST_F(SdlWindowTest, ClicksAndDragsArriveInHandsetPixels)
{
    ASSERT_NO_FATAL_FAILURE(open(handset(240, 320, 2)));
    // At scale 2, window pixel (101, 61) is handset (50, 30) and (141, 83) is (70, 41): both
    // coordinates halve and round down.
    ASSERT_EQ(xdotool({"mousemove", "--window", m_windowId, "101", "61", "mousedown", "1", "mousemove",
                       "--window", m_windowId, "141", "83", "mouseup", "1"}),
              0);
    ASSERT_TRUE(pumpUntil([this] { return seen(WM_LBUTTONUP); }));
    std::vector<Message> stylus;
    for (const Message& m : m_seen) {
        // Moves with no button held are hover and are left out.
        if (m.message == WM_LBUTTONDOWN || m.message == WM_LBUTTONUP ||
            (m.message == WM_MOUSEMOVE && m.wParam != 0))
            stylus.push_back(m);
    }
    ASSERT_EQ(numbers(stylus), (std::vector<std::uint32_t>{WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP}));
    EXPECT_EQ(stylus[0].lParam, point(50, 30));
    // wParam is 1 while the button is held and 0 on release.
    EXPECT_EQ(stylus[0].wParam, 1u);
    EXPECT_EQ(stylus[1].lParam, point(70, 41));
    // The release is reported where the drag ended.
    EXPECT_EQ(stylus[2].lParam, point(70, 41));
    EXPECT_EQ(stylus[2].wParam, 0u);
}

TEST_F(SdlWindowTest, CtrlRTurnsTheHandsetAndAResizeChangesTheClientArea)
{
    ASSERT_NO_FATAL_FAILURE(open(handset(240, 320, 2)));
    std::size_t from = m_seen.size();
    ASSERT_EQ(xdotool({"key", "ctrl+r"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return seen(WM_WINDOWPOSCHANGED, from); }));
    EXPECT_EQ(m_window->clientWidth(), 320);
    EXPECT_EQ(m_window->clientHeight(), 240);
    // The shortcut is consumed and makes no key message.
    EXPECT_FALSE(seen(WM_KEYDOWN, from));
    EXPECT_NE(run({"xdotool", "getwindowgeometry", m_windowId}).out.find("Geometry: 640x480"),
              std::string::npos);
    // The new layout is painted whole, after the resize message.
    const std::size_t paints = m_paints.size();
    // Searches only the paints after the rotation for the whole 320x240 area.
    ASSERT_TRUE(pumpUntil([&] {
        return std::find(m_paints.begin() + static_cast<long>(paints), m_paints.end(),
                         Rect{0, 0, 320, 240}) != m_paints.end();
    }));

    from = m_seen.size();
    // A 501x361 window at scale 2 gives a 250x180 client: each side halves and rounds down.
    ASSERT_EQ(xdotool({"windowsize", m_windowId, "501", "361"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return seen(WM_WINDOWPOSCHANGED, from); }));
    EXPECT_EQ(m_window->clientWidth(), 250);
    EXPECT_EQ(m_window->clientHeight(), 180);
}

TEST_F(SdlWindowTest, HidingTheWindowTurnsTheBacklightOffAndShowingItRepaints)
{
    ASSERT_NO_FATAL_FAILURE(open(handset(240, 320)));
    // Shown again by the desktop, and by a second start asking this one to come forward.
    const std::vector<std::function<void()>> showAgain = {
        [this] {
            // --sync waits until the server has mapped the window.
            EXPECT_EQ(xdotool({"windowmap", "--sync", m_windowId}), 0);
        },
        [this] { m_window->raise(); },
    };
    for (const auto& show : showAgain) {
        ASSERT_EQ(xdotool({"windowunmap", "--sync", m_windowId}), 0);
        ASSERT_TRUE(pumpUntil([this] { return !m_window->isVisible(); }));
        // Hiding posts a visibility message with wParam 0.
        ASSERT_TRUE(pumpUntil([this] { return lastVisibility() == 0; }));
        const std::size_t paints = m_paints.size();
        show();
        ASSERT_TRUE(pumpUntil([this] { return m_window->isVisible(); }));
        ASSERT_TRUE(pumpUntil([&] { return m_paints.size() > paints; }));
        // Showing again repaints the whole client area and then posts wParam 1.
        EXPECT_EQ(m_paints.back(), (Rect{0, 0, 240, 320}));
        EXPECT_TRUE(pumpUntil([this] { return lastVisibility() == 1; }));
    }
}

TEST_F(SdlWindowTest, TypedTextArrivesOnlyWhileTextInputIsOn)
{
    ASSERT_NO_FATAL_FAILURE(open(Window::Options()));
    // Types the text, lets keysFrom wait for its closing 9, then gathers what each UM_TEXT_INPUT
    // carries by passing its lParam to takeTextInput.
    const auto typedText = [this](const std::string& text) {
        const std::size_t from = m_seen.size();
        EXPECT_EQ(xdotool({"type", text}), 0);
        keysFrom({});
        std::string typed;
        for (std::size_t i = from; i < m_seen.size(); ++i) {
            if (m_seen[i].message == UM_TEXT_INPUT)
                typed += m_window->takeTextInput(m_seen[i].lParam);
        }
        return typed;
    };
    // With text input off, typing yields no text.
    EXPECT_EQ(typedText("ab"), "");
    m_window->setTextInput(true);
    // Gives the two-byte character a key of its own for as long as the window may read it.
    ASSERT_TRUE(bindToSpareKey("eacute"));
    // The closing 9 that keysFrom types also arrives as text while input is on.
    EXPECT_EQ(typedText("h\xC3\xA9"), "h\xC3\xA9"
                                      "9");
    // Taken text is gone.
    const auto lastText = std::find_if(m_seen.rbegin(), m_seen.rend(),
                                       [](const Message& m) { return m.message == UM_TEXT_INPUT; });
    ASSERT_NE(lastText, m_seen.rend());
    // takeTextInput hands text out once; a second call with the same lParam returns empty.
    EXPECT_EQ(m_window->takeTextInput(lastText->lParam), "");
    m_window->setTextInput(false);
    EXPECT_EQ(typedText("cd"), "");
}

TEST_F(SdlWindowTest, PresentShowsTheBackBufferScaledAndUpdatesOnlyTheRectangleGiven)
{
    // A 100x80 handset at scale 3 makes a 300x240 window.
    ASSERT_NO_FATAL_FAILURE(open(handset(100, 80, 3)));
    platform::Canvas canvas(100, 100);
    const platform::Color red{200, 0, 0};
    canvas.fillRect(Rect{0, 0, 100, 100}, red);
    canvas.fillRect(Rect{10, 20, 11, 21}, platform::Color{0, 0, 255});
    // present with no rectangle shows the whole back buffer.
    m_window->present(canvas);
    const auto showsAt = [this](int x, int y, std::uint32_t rgb) {
        return pumpUntil([&] { return screenPixel(x, y) == rgb; });
    };
    // Handset pixel (10, 20) covers window pixels 30..32 and 60..62.
    EXPECT_TRUE(showsAt(30, 60, 0x0000FF));
    EXPECT_TRUE(showsAt(32, 62, 0x0000FF));
    // Neighbours just outside the scaled pixel stay red (200 is 0xC8), and so does the last window
    // pixel (299, 239).
    EXPECT_EQ(screenPixel(29, 60), 0xC80000u);
    EXPECT_EQ(screenPixel(33, 63), 0xC80000u);
    EXPECT_EQ(screenPixel(299, 239), 0xC80000u);

    // Only the given rectangle reaches the window.
    canvas.fillRect(Rect{50, 40, 60, 50}, platform::Color{0, 255, 0});
    canvas.fillRect(Rect{0, 0, 1, 1}, platform::Color{255, 255, 255});
    m_window->present(canvas, Rect{50, 40, 60, 50});
    // Handset (50, 40) to (60, 50) covers window (150, 120) to (179, 149).
    EXPECT_TRUE(showsAt(150, 120, 0x00FF00));
    EXPECT_EQ(screenPixel(179, 149), 0x00FF00u);
    // The white corner was drawn outside the given rectangle, so it never reached the window.
    EXPECT_EQ(screenPixel(0, 0), 0xC80000u);
}

TEST_F(SdlWindowTest, PumpEventsEndsWhenAnotherThreadPosts)
{
    ASSERT_NO_FATAL_FAILURE(open(Window::Options()));
    std::thread other([this] { m_queue.post(UM_TRACKS_DONE, 100000); });
    // Waiting without limit: a wake-up that goes missing hangs here rather than passing slowly.
    bool found = false;
    while (!found) {
        // -1 waits without limit, so only the post from the other thread can end the wait.
        m_window->pumpEvents(-1);
        for (const Message& message : drain(m_queue))
            found = found || message.message == UM_TRACKS_DONE;
    }
    other.join();
}

} // namespace

TEST(WindowScale, TheDisplaysDpiPicksTheScale)
{
    // Up to 144 dpi the scale stays 1, as it does for zero or negative dpi. 180 to 240 give 2, 288
    // gives 3, 384 gives 4 and 5000 gives 8.
    const std::pair<float, int> cases[] = {{0.0f, 1},   {-1.0f, 1},  {72.0f, 1},  {96.0f, 1},
                                           {144.0f, 1}, {180.0f, 2}, {192.0f, 2}, {240.0f, 2},
                                           {288.0f, 3}, {384.0f, 4}, {5000.0f, 8}};
    for (const auto& [dpi, scale] : cases)
        EXPECT_EQ(platform::Window::windowScaleForDpi(dpi), scale) << dpi;
}
