/*
 * Stands in for the window where there is no display: it keeps the client size and the shared
 * paint bookkeeping, and pumpEvents() just sleeps until the message queue's wake hook signals or
 * the timeout passes. Painting is only counted; present() clears the current paint rectangle. Text
 * input, the clipboard, the title and raising do nothing, and the window always reports itself
 * visible and focused.
 */
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "platform/WindowPaint.h"

#include "base/Messages.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

namespace {

// Set by the queue's wake hook. Shared with the hook, which may still be running on another thread
// while the window goes away.
struct Wakeup
{
    std::mutex mutex;
    std::condition_variable changed;
    bool woken = false;
};

class HeadlessWindow final : public Window
{
public:
    HeadlessWindow(MessageQueue& queue, const Options& options)
        : m_queue(queue), m_width(std::max(options.width, 1)), m_height(std::max(options.height, 1)),
          m_wakeup(std::make_shared<Wakeup>())
    {
        m_queue.setWakeHook([wakeup = m_wakeup] {
            {
                std::lock_guard lock(wakeup->mutex);
                // Set under the mutex before notifying, so a pumpEvents() that tests woken just
                // before it waits cannot miss the wake.
                wakeup->woken = true;
            }
            wakeup->changed.notify_all();
        });
    }

    ~HeadlessWindow() override { m_queue.setWakeHook(nullptr); }

    int clientWidth() const override { return m_width; }
    int clientHeight() const override { return m_height; }

    void rotate() override
    {
        const int width = m_width;
        // Swaps the sizes: 480 x 640 becomes 640 x 480, with m_height taking the old width.
        m_width = m_height.exchange(width);
        // Must come before the two posts, so that a WM_PAINT queued earlier takes an empty
        // rectangle and the new one paints the whole turned area.
        m_paint.addAfterResize(m_width, m_height);
        m_queue.post(WM_WINDOWPOSCHANGED);
        m_queue.post(WM_PAINT);
    }

    void invalidate(const Rect& rect) override
    {
        // True only when no WM_PAINT is outstanding, so repeated invalidates merge into one paint.
        if (m_paint.add(rect, m_width, m_height))
            m_queue.post(WM_PAINT);
    }

    Rect updateRect() const override { return m_paint.take(); }

    void present(const Canvas&, const Rect&) override { m_paint.presented(); }

    void pumpEvents(int timeoutMs) override
    {
        std::unique_lock lock(m_wakeup->mutex);
        const auto woken = [this] { return m_wakeup->woken; };
        // A negative timeout waits without limit; otherwise the wait ends at the timeout even with
        // nothing posted.
        if (timeoutMs < 0)
            m_wakeup->changed.wait(lock, woken);
        else
            m_wakeup->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), woken);
        // Cleared so the next pump waits for a new post. A post made while nobody waits leaves
        // woken true, and the next pump then returns at once.
        m_wakeup->woken = false;
    }

    void setTextInput(bool) override {}
    std::string takeTextInput(std::intptr_t) override { return {}; }
    std::string clipboardText() override { return {}; }

    bool isVisible() const override { return true; }
    bool isFocused() const override { return true; }
    void raise() override {}
    void setTitle(const std::string&) override {}

private:
    MessageQueue& m_queue;
    // Read by invalidate(), which any thread may call.
    std::atomic<int> m_width;
    std::atomic<int> m_height;
    mutable PaintRequests m_paint;
    std::shared_ptr<Wakeup> m_wakeup;
};

} // namespace

std::unique_ptr<Window> Window::createHeadless(MessageQueue& queue, const Options& options)
{
    return std::make_unique<HeadlessWindow>(queue, options);
}

} // namespace platform
