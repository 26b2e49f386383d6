#pragma once

#include <cstdint>

// Local wall-clock time in 100 ns units since 1 January 1601; the idle test and the skip limit use it.
std::uint64_t localFileTime();

// localFileTime() in whole seconds, rounded down; the server-clock arithmetic uses it.
std::uint64_t localSeconds();

constexpr std::uint64_t kFileTimeUnitsPerSecond = 10000000ULL;
