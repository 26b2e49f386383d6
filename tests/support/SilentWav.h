#pragma once

#include "tests/support/TempFolder.h"

#include <cstdint>
#include <cstring>
#include <string>

// Silence as a 16-bit mono WAV file in folder, for the real player to play from disk; returns its path.
inline std::string writeSilentWav(const TempFolder& folder, std::uint32_t seconds)
{
    const std::uint32_t rate = 8000;
    const std::uint32_t samples = rate * seconds;
    std::string data(44 + samples * 2, '\0');
    const auto put32 = [&](std::size_t at, std::uint32_t value) { std::memcpy(&data[at], &value, 4); };
    const auto put16 = [&](std::size_t at, std::uint16_t value) { std::memcpy(&data[at], &value, 2); };
    std::memcpy(&data[0], "RIFF", 4);
    put32(4, static_cast<std::uint32_t>(data.size() - 8));
    std::memcpy(&data[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, rate);
    put32(28, rate * 2);
    put16(32, 2);
    put16(34, 16);
    std::memcpy(&data[36], "data", 4);
    put32(40, samples * 2);
    return folder.write("silence.wav", data);
}
