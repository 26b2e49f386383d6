#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace service::secure_random {

// From OpenSSL's generator; tokens, salts and ids are never guessable from one another.
std::string hex(std::size_t byteCount);
std::string digits(std::size_t count);
std::string alphanumeric(std::size_t count);
std::uint32_t uint32();

} // namespace service::secure_random
