#pragma once

#include "platform/Canvas.h"

#include <algorithm>
#include <mutex>

namespace platform {

// The paint bookkeeping both window back ends share. Requests merge into one pending rectangle that
// is handed to the last WM_PAINT posted, so a paint already queued before a size change finds
// nothing to do and the one posted after WM_WINDOWPOSCHANGED paints the new layout. The message loop
// takes the rectangle once per WM_PAINT (Window::updateRect). Any thread may ask for a paint.
class PaintRequests
{
public:
    // Adds rect (the whole client area when empty), clipped to the client area. True when the
    // caller must post a WM_PAINT: none is outstanding and the clipped rectangle is not empty.
    bool add(const Rect& rect, int clientWidth, int clientHeight)
    {
        const Rect whole{0, 0, clientWidth, clientHeight};
        const Rect clipped = rect.empty() ? whole : intersect(rect, whole);
        if (clipped.empty())
            return false;
        std::lock_guard lock(m_mutex);
        m_pending = unite(m_pending, clipped);
        if (m_outstanding > 0)
            return false;
        ++m_outstanding;
        return true;
    }

    // After a size change: everything is to be painted by a WM_PAINT that the caller posts now,
    // after its WM_WINDOWPOSCHANGED, whatever is queued already.
    void addAfterResize(int clientWidth, int clientHeight)
    {
        std::lock_guard lock(m_mutex);
        m_pending = Rect{0, 0, clientWidth, clientHeight};
        ++m_outstanding;
    }

    // Called once for each WM_PAINT taken from the queue: the rectangle it is to paint, empty when
    // a later WM_PAINT carries the requests. Further calls before the next WM_PAINT return the same.
    Rect take()
    {
        std::lock_guard lock(m_mutex);
        if (m_outstanding > 0) {
            --m_outstanding;
            if (m_outstanding == 0) {
                m_current = m_pending;
                m_pending = Rect{};
            } else {
                m_current = Rect{};
            }
        }
        return m_current;
    }

    Rect current() const
    {
        std::lock_guard lock(m_mutex);
        return m_current;
    }

    // The paint being handled has reached the window.
    void presented()
    {
        std::lock_guard lock(m_mutex);
        m_current = Rect{};
    }

    static Rect intersect(const Rect& a, const Rect& b)
    {
        return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
    }

    static Rect unite(const Rect& a, const Rect& b)
    {
        if (a.empty())
            return b;
        if (b.empty())
            return a;
        return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom)};
    }

private:
    mutable std::mutex m_mutex;
    Rect m_pending;
    Rect m_current;
    int m_outstanding = 0; // WM_PAINT messages posted and not yet taken
};

} // namespace platform
