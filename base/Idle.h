#pragma once

#include <cstdint>

// The listener's last key or stylus input, for the "Are you still there?" pause.
void recordInteraction();
// Forgets the last interaction; the idle test then reads "not idle" until the next one.
void resetInteraction();
// Whole seconds since the last interaction, truncated to 32 bits.
std::uint32_t idleSeconds();
// More than 30 minutes and less than 30 days since the last interaction.
bool isIdle();

constexpr std::uint32_t kIdleLimitSeconds = 1800;
constexpr std::uint32_t kIdleCeilingSeconds = 2592000;
