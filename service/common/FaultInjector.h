#pragma once

#include <json/value.h>

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace service {

struct Fault
{
    enum class Kind
    {
        Code,          // refuse with code (an HTTP status for media and banner requests)
        Malformed,     // answer with text that is not JSON
        EmptyPlaylist, // accept with an empty "items" array
        Result,        // accept with the given "result", whatever shape the method's has
        Drop,          // close the connection without an answer
        Delay,         // wait delayMs, then answer as usual
    };

    Kind kind = Kind::Code;
    int code = 0;
    int delayMs = 0;
    int count = 1;
    Json::Value result; // for Result
};

// Faults the admin interface asked for, taken one call at a time. Faults for the same method are
// used in the order they were added.
class FaultInjector
{
public:
    void add(const std::string& method, const Fault& fault);
    // The fault for this call of method, if one is pending; its count goes down by one.
    std::optional<Fault> take(const std::string& method);
    void clear();

private:
    std::mutex m_mutex;
    std::map<std::string, std::deque<Fault>> m_pending;
};

} // namespace service
