/*
 * Enforces a rolling-hour skip limit per station. canSkip first drops skip times older than one
 * hour, then compares the remaining count with kMaxSkips. addSkip appends the current local file
 * time, so it relies on a prior canSkip having made room.
 */
#include "session/VelmaraStation.h"

#include "base/DebugLog.h"
#include "base/TimeUtils.h"

namespace {

constexpr std::uint64_t kOneHour = 3600ULL * kFileTimeUnitsPerSecond;

} // namespace

bool VelmaraStation::canSkip()
{
    purgeOldSkips();
    return iNumSkips < kMaxSkips;
}

void VelmaraStation::addSkip()
{
    VELMARA_ASSERT(iNumSkips < 6);
    m_aSkipTimes[static_cast<std::size_t>(iNumSkips++)] = localFileTime();
}

void VelmaraStation::purgeOldSkips()
{
    const std::uint64_t now = localFileTime();
    // Clamps at zero so that a clock reading under one hour cannot wrap the unsigned subtraction.
    const std::uint64_t cutoff = now > kOneHour ? now - kOneHour : 0;
    int kept = 0;
    for (int i = 0; i < iNumSkips; ++i) {
        // Kept times are compacted to the front in their original order.
        if (m_aSkipTimes[static_cast<std::size_t>(i)] >= cutoff)
            m_aSkipTimes[static_cast<std::size_t>(kept++)] = m_aSkipTimes[static_cast<std::size_t>(i)];
    }
    iNumSkips = kept;
}
