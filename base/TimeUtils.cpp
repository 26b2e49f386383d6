/*
 * Platform clock time as a file time, that time in whole seconds, and milliseconds formatted as a
 * track time.
 */
#include "base/TimeUtils.h"

#include "base/Clock.h"

#include <cstdio>

std::uint64_t localFileTime()
{
    return platform::clock::nowFileTime();
}

std::uint64_t localSeconds()
{
    return localFileTime() / kFileTimeUnitsPerSecond;
}

std::string formatDuration(std::int64_t ms)
{
    // A negative time becomes 0. For example, 3,725,000 ms is 3725 s, which is an hour or more, so
    // it prints 1:02:05; 59,999 ms prints 0:59.
    const long long seconds = ms > 0 ? ms / 1000 : 0;
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}
