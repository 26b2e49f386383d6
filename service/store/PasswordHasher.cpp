/*
 * Derives PBKDF2-HMAC-SHA256 keys. hash() draws a fresh random hex salt for each secret, and
 * verify() rederives the key with the stored salt and iteration count, then compares the two in
 * constant time.
 */
#include "service/store/PasswordHasher.h"

#include "protocol/HexCodec.h"
#include "service/common/SecureRandom.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <vector>

namespace service {

PasswordHash PasswordHasher::hash(std::string_view secret, int iterations)
{
    PasswordHash result;
    result.salt = secure_random::hex(16);
    result.iterations = iterations;
    result.hash = derive(secret, result.salt, iterations);
    return result;
}

bool PasswordHasher::verify(std::string_view secret, const PasswordHash& stored)
{
    // An empty stored hash or a non-positive iteration count fails at once, without running the
    // derivation.
    if (stored.empty() || stored.iterations <= 0)
        return false;
    const std::string candidate = derive(secret, stored.salt, stored.iterations);
    // The size check comes first because CRYPTO_memcmp compares a fixed length. A failed
    // derivation returns an empty string, which never matches a non-empty stored hash.
    return candidate.size() == stored.hash.size() &&
           CRYPTO_memcmp(candidate.data(), stored.hash.data(), candidate.size()) == 0;
}

std::string PasswordHasher::derive(std::string_view secret, const std::string& saltHex, int iterations)
{
    // Hex gives one byte per two characters. A 32-character salt decodes to 16 bytes, and an odd
    // trailing character is dropped by the division.
    std::vector<std::uint8_t> salt(saltHex.size() / 2);
    convertFromHex(saltHex, salt.data(), salt.size());
    std::array<std::uint8_t, 32> key{};
    if (PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(key.size()), key.data()) != 1)
        return {};
    // The 32-byte key is stored as 64 hex characters.
    return convertToHex(key.data(), key.size());
}

} // namespace service
