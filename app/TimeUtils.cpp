/*
 * Reads the platform clock as file time and as whole seconds.
 */
#include "app/TimeUtils.h"

#include "platform/Clock.h"

std::uint64_t localFileTime()
{
    return platform::clock::nowFileTime();
}

std::uint64_t localSeconds()
{
    // Integer division drops the part of a second already begun.
    return localFileTime() / kFileTimeUnitsPerSecond;
}
