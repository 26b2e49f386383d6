/*
 * Issues and checks partner and user tokens, keeping them in one map guarded by a mutex. issue
 * stamps each grant with an expiry of now plus ttl. check erases an expired entry when it finds
 * one, and issue sweeps out every expired entry once per 256 tokens.
 */
#include "service/rpc/TokenRegistry.h"

#include "service/common/SecureRandom.h"

namespace service {

TokenRegistry::TokenRegistry(std::chrono::seconds ttl, Clock clock) : m_ttl(ttl), m_clock(std::move(clock))
{
}

std::string TokenRegistry::issue(TokenGrant grant)
{
    const std::string token = (grant.kind == TokenKind::Partner ? "P" : "U") + secure_random::hex(16);
    const auto now = m_clock();
    const std::lock_guard lock(m_mutex);
    // Clients sign in again after every expiry, so old entries are swept now and then.
    if (++m_issuedSincePurge >= 256) {
        purgeExpired(now);
        m_issuedSincePurge = 0;
    }
    m_tokens[token] = {grant, now + m_ttl};
    return token;
}

std::optional<TokenGrant> TokenRegistry::check(const std::string& token, TokenKind kind)
{
    const auto now = m_clock();
    const std::lock_guard lock(m_mutex);
    const auto found = m_tokens.find(token);
    if (found == m_tokens.end())
        return std::nullopt;
    // Expiry is inclusive: a token issued at t with a 60 s ttl fails from t+60 s on.
    if (found->second.expiry <= now) {
        m_tokens.erase(found);
        return std::nullopt;
    }
    // A token of the other kind is refused but kept, so it still works where it belongs.
    if (found->second.grant.kind != kind)
        return std::nullopt;
    return found->second.grant;
}

void TokenRegistry::expireAll()
{
    const std::lock_guard lock(m_mutex);
    m_tokens.clear();
}

void TokenRegistry::purgeExpired(std::chrono::steady_clock::time_point now)
{
    // Called only from issue, which already holds m_mutex.
    std::erase_if(m_tokens, [now](const auto& entry) { return entry.second.expiry <= now; });
}

} // namespace service
