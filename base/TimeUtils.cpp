#include "base/TimeUtils.h"

#include "base/Clock.h"

std::uint64_t localFileTime()
{
    return platform::clock::nowFileTime();
}

std::uint64_t localSeconds()
{
    return localFileTime() / kFileTimeUnitsPerSecond;
}
