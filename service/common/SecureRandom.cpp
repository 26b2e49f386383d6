#include "service/common/SecureRandom.h"

#include "protocol/HexCodec.h"

#include <openssl/rand.h>

#include <cstdlib>
#include <vector>

namespace service::secure_random {

namespace {

void fill(std::uint8_t* bytes, std::size_t count)
{
    // The service cannot hand out predictable tokens, so it stops rather than go on without entropy.
    if (RAND_bytes(bytes, static_cast<int>(count)) != 1)
        std::abort();
}

std::string pick(std::size_t count, std::string_view alphabet)
{
    std::string text;
    while (text.size() < count) {
        std::uint8_t byte = 0;
        fill(&byte, 1);
        // Rejecting the top of the range keeps every symbol equally likely.
        const std::size_t limit = 256 - 256 % alphabet.size();
        if (byte < limit)
            text.push_back(alphabet[byte % alphabet.size()]);
    }
    return text;
}

} // namespace

std::string hex(std::size_t byteCount)
{
    std::vector<std::uint8_t> bytes(byteCount);
    fill(bytes.data(), bytes.size());
    return convertToHex(bytes.data(), bytes.size());
}

std::string digits(std::size_t count)
{
    return pick(count, "0123456789");
}

std::string alphanumeric(std::size_t count)
{
    return pick(count, "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
}

std::uint32_t uint32()
{
    std::uint8_t bytes[4];
    fill(bytes, sizeof bytes);
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

} // namespace service::secure_random
