/*
 * Implements the growable reply buffer, where every enlargement goes through grow().
 */
#include "protocol/ReceiveBuffer.h"

#include <algorithm>
#include <cstring>

bool ReceiveBuffer::allocate()
{
    m_pData.reset();
    m_nCapacity = 0;
    m_nSize = 0;
    return grow(kStep);
}

bool ReceiveBuffer::append(const char* bytes, std::size_t count)
{
    while (count > 0) {
        if (m_nSize == m_nCapacity && !grow(kStep))
            return false;
        // Example: 25000 bytes into a fresh buffer copy 10240, grow to 20480, copy 10240, grow to
        // 30720 and copy 4760.
        const std::size_t chunk = std::min(count, m_nCapacity - m_nSize);
        std::memcpy(m_pData.get() + m_nSize, bytes, chunk);
        m_nSize += chunk;
        bytes += chunk;
        count -= chunk;
    }
    return true;
}

bool ReceiveBuffer::reserveFor(std::size_t bodySize)
{
    // A body of 0 bytes still takes one step. A body of 25000 bytes takes 3 steps, or 30720 bytes.
    const std::size_t steps = (bodySize + kStep - 1) / kStep;
    const std::size_t needed = std::max(steps, std::size_t{1}) * kStep;
    return needed <= m_nCapacity || grow(needed - m_nCapacity);
}

bool ReceiveBuffer::finish()
{
    if (m_nSize == m_nCapacity && !grow(1))
        return false;
    m_pData.get()[m_nSize] = '\0';
    return true;
}

// realloc rather than allocate-copy-free: the same buffer results, but a body of several MiB does not
// cost one full copy per 10240-byte step.
bool ReceiveBuffer::grow(std::size_t extra)
{
    char* grown = static_cast<char*>(std::realloc(m_pData.get(), m_nCapacity + extra));
    if (!grown)
        return false;
    // realloc has already taken over the old block, so it is released without being freed. When
    // realloc fails, m_pData still owns the old block.
    static_cast<void>(m_pData.release());
    m_pData.reset(grown);
    std::memset(grown + m_nCapacity, 0, extra);
    m_nCapacity += extra;
    return true;
}
