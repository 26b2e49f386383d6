#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace service {

enum class TokenKind
{
    Partner,
    User,
};

struct TokenGrant
{
    TokenKind kind = TokenKind::Partner;
    std::int64_t accountId = 0; // users only
};

// Partner and user tokens, kept in memory: a restart or expireAll() sends every client back to
// partner login. Tokens stop working ttl after they were issued.
class TokenRegistry
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit TokenRegistry(std::chrono::seconds ttl, Clock clock = std::chrono::steady_clock::now);

    std::string issue(TokenGrant grant);

    // Nothing when the token is unknown, expired or of the other kind.
    std::optional<TokenGrant> check(const std::string& token, TokenKind kind);

    void expireAll();

private:
    struct Entry
    {
        TokenGrant grant;
        std::chrono::steady_clock::time_point expiry;
    };

    void purgeExpired(std::chrono::steady_clock::time_point now);

    std::chrono::seconds m_ttl;
    Clock m_clock;
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_tokens;
    std::size_t m_issuedSincePurge = 0;
};

} // namespace service
