#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace service {

// The request texts received for each method, as deciphered, so that tests can see what a client
// sent. Secrets are kept as "***", as the client's own log writes them: passwords, PINs and tokens
// never stay in memory or reach the admin interface. Only the newest kKeep of each method are kept.
class RequestLog
{
public:
    static constexpr std::size_t kKeep = 1000;

    void record(const std::string& method, const std::string& text);
    // Oldest first.
    std::vector<std::string> texts(const std::string& method) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::deque<std::string>> m_texts;
};

} // namespace service
