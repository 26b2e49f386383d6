#pragma once

#include <cstdint>

// The one source of wall-clock time for the client. Tests fix or advance it so that idle limits,
// skip windows and the server-clock offset can be checked without waiting.
namespace platform::clock {

// Local wall-clock time in 100 ns units since 1 January 1601 (the file-time form).
std::uint64_t nowFileTime();

// Freezes the clock at the given file time until useSystemTime() is called.
void setFixedTime(std::uint64_t fileTime);

// Moves a fixed clock forward; on the system clock it adds a lasting offset.
void advance(std::uint64_t delta100ns);

void useSystemTime();

// Converts Unix seconds (UTC) to file-time form without any time-zone shift.
constexpr std::uint64_t fileTimeFromUnixSeconds(std::uint64_t seconds)
{
    return (seconds + 11644473600ULL) * 10000000ULL;
}

} // namespace platform::clock
