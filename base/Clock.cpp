/*
 * Keeps the process-wide clock in atomics: either a frozen file time, or the system's local time
 * plus an offset that advance() grows; useSystemTime() drops both and returns to the plain system
 * clock.
 */
#include "base/Clock.h"

#include <atomic>
#include <ctime>

namespace platform::clock {
namespace {

std::atomic<bool> g_fixed{false};
std::atomic<std::uint64_t> g_fixedTime{0};
std::atomic<std::uint64_t> g_offset{0};

std::uint64_t systemLocalFileTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // Local wall-clock time: the UTC instant shifted by the zone's offset, as the handset's clock reads.
    const std::int64_t localSeconds = static_cast<std::int64_t>(now.tv_sec) + local.tm_gmtoff;
    // tv_nsec / 100 turns nanoseconds into 100 ns units, so 1,234,567 ns adds 12,345 to the whole
    // seconds' file time.
    return fileTimeFromUnixSeconds(static_cast<std::uint64_t>(localSeconds)) +
           static_cast<std::uint64_t>(now.tv_nsec / 100);
}

} // namespace

std::uint64_t nowFileTime()
{
    if (g_fixed.load())
        return g_fixedTime.load();
    return systemLocalFileTime() + g_offset.load();
}

void setFixedTime(std::uint64_t fileTime)
{
    g_fixedTime.store(fileTime);
    // The time is stored before the flag, so a reader that sees the flag set reads this time
    // rather than an older one.
    g_fixed.store(true);
}

void advance(std::uint64_t delta100ns)
{
    if (g_fixed.load())
        g_fixedTime.fetch_add(delta100ns);
    else
        g_offset.fetch_add(delta100ns);
}

void useSystemTime()
{
    g_fixed.store(false);
    g_offset.store(0);
}

} // namespace platform::clock
