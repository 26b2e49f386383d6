#pragma once

#include <string>
#include <string_view>

namespace service {

// A stored secret: PBKDF2-HMAC-SHA256 over a random salt. Salt and hash are kept as hex text.
struct PasswordHash
{
    std::string salt;
    std::string hash;
    int iterations = 0;

    bool empty() const { return hash.empty(); }
};

class PasswordHasher
{
public:
    // Modest on purpose: the sign-in tests make many accounts.
    static constexpr int kIterations = 20000;

    static PasswordHash hash(std::string_view secret, int iterations = kIterations);

    // Compares in constant time; an empty stored hash matches nothing.
    static bool verify(std::string_view secret, const PasswordHash& stored);

private:
    static std::string derive(std::string_view secret, const std::string& saltHex, int iterations);
};

} // namespace service
