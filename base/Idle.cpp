/*
 * Keeps the time of the last interaction in one atomic file-time value. idleSeconds() subtracts it
 * from the current local time, and isIdle() tests that against the limit and the ceiling.
 */
#include "base/Idle.h"

#include "base/DebugLog.h"
#include "base/TimeUtils.h"

#include <atomic>

namespace {

std::atomic<std::uint64_t> g_lastInteraction{0};

} // namespace

void recordInteraction()
{
    g_lastInteraction.store(localFileTime());
}

void resetInteraction()
{
    g_lastInteraction.store(0);
}

std::uint32_t idleSeconds()
{
    const std::uint64_t now = localFileTime();
    const std::uint64_t last = g_lastInteraction.load();
    const auto idle = static_cast<std::uint32_t>((now - last) / kFileTimeUnitsPerSecond);
    debugLog("Current time = %d", static_cast<int>(now / kFileTimeUnitsPerSecond));
    debugLog("Last interaction time = %d", static_cast<int>(last / kFileTimeUnitsPerSecond));
    debugLog("Idle Time: %d", static_cast<int>(idle));
    return idle;
}

bool isIdle()
{
    const std::uint32_t idle = idleSeconds();
    // Both bounds are strict, so exactly 1800 seconds is not idle yet.
    return idle > kIdleLimitSeconds && idle < kIdleCeilingSeconds;
}
