#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class Registry;

// This application's device id: SHA-1 of this user's handset id followed by the 11 bytes "++Velmara++",
// 20 bytes. The handset id is 32 random hex digits made on first start and kept in the user's own
// registry as "handsetId", so every user account of one computer is a handset of its own: a machine-wide
// id would sign a second user in to the first one's account. Empty only when the digest itself fails.
std::vector<std::uint8_t> deviceUniqueId(Registry& registry);

} // namespace platform
