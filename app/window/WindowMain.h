#pragma once

#include <optional>

struct Settings;

// Runs the window client until it ends and returns its exit status; empty when no window can be
// opened here (the caller plays in the terminal instead). A second start only asks the running
// one to come forward, and returns 0.
std::optional<int> runWindowClient(Settings settings);
