#pragma once

#include <cstdint>
#include <string>

// Local wall-clock time in 100 ns units since 1 January 1601; the idle test and the skip limit use it.
std::uint64_t localFileTime();

// localFileTime() in whole seconds, rounded down; the server-clock arithmetic uses it.
std::uint64_t localSeconds();

// A track's elapsed or total time as listeners read it: "m:ss", or "h:mm:ss" from an hour on;
// a negative time counts as 0.
std::string formatDuration(std::int64_t ms);

constexpr std::uint64_t kFileTimeUnitsPerSecond = 10000000ULL;
