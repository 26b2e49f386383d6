/*
 * Hands out pauses that double from 1 s, are capped at 30 s and stop once 300 s have been waited
 * in all.
 */
#include "session/OutageBackoff.h"

#include <algorithm>

std::optional<std::chrono::seconds> OutageBackoff::next()
{
    if (m_waited >= kGiveUpAfter)
        return std::nullopt;
    // Tries 0 to 4 pause 1, 2, 4, 8 and 16 s, which makes 31 s, and every later try pauses 30 s.
    // After 14 tries 301 s have been waited, so the 15th call returns none.
    const std::chrono::seconds pause =
        m_iTries >= 5 ? kLongestPause : std::min(kLongestPause, std::chrono::seconds(1 << m_iTries));
    ++m_iTries;
    m_waited += pause;
    return pause;
}

void OutageBackoff::reset()
{
    m_iTries = 0;
    m_waited = std::chrono::seconds(0);
}
