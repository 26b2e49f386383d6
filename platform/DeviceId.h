#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class Registry;

// This application's device id: SHA-1 of this machine's id followed by the 11 bytes
// "++Velmara++", 20 bytes. The machine's id is the text of /etc/machine-id, or, where that is missing
// or empty, 32 random hex digits made once and kept in the registry as "machineId". Empty only when
// the digest itself fails.
std::vector<std::uint8_t> deviceUniqueId(Registry& registry);

// The same with the machine-id file named, so tests can stand in their own.
std::vector<std::uint8_t> deviceUniqueId(Registry& registry, const std::string& machineIdPath);

} // namespace platform
