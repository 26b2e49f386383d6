/*
 * Holds a capped queue of redacted request texts per method, behind one mutex.
 */
#include "service/common/RequestLog.h"

#include "base/DebugLog.h"

namespace service {

void RequestLog::record(const std::string& method, const std::string& text)
{
    // Redacting before the lock keeps that work out of the locked span, and the text stored is
    // never the unredacted one.
    std::string redacted = redactSecrets(text);
    const std::lock_guard lock(m_mutex);
    auto& texts = m_texts[method];
    texts.push_back(std::move(redacted));
    if (texts.size() > kKeep)
        texts.pop_front();
}

std::vector<std::string> RequestLog::texts(const std::string& method) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_texts.find(method);
    if (found == m_texts.end())
        return {};
    return {found->second.begin(), found->second.end()};
}

void RequestLog::clear()
{
    const std::lock_guard lock(m_mutex);
    m_texts.clear();
}

} // namespace service
