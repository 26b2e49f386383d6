#include "service/common/AccessLog.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>

namespace service {

namespace {

// httplib reads, routes, answers and logs a request on one thread, so the per-request record can
// live in thread-local storage.
struct RequestRecord
{
    std::chrono::steady_clock::time_point start;
    std::string method;
    std::string outcome;
};

thread_local RequestRecord t_record;

bool printable(const std::string& text)
{
    for (const char c : text)
        if (c < 0x21 || c > 0x7e)
            return false;
    return true;
}

} // namespace

void AccessLog::begin()
{
    t_record = {std::chrono::steady_clock::now(), {}, {}};
}

void AccessLog::note(const std::string& method, const std::string& outcome)
{
    t_record.method = method;
    t_record.outcome = outcome;
}

void AccessLog::write(const httplib::Request& request, const httplib::Response& response)
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - t_record.start);
    // A method name from the query is untrusted text; anything odd is not echoed.
    const std::string method = t_record.method.empty()                                      ? "-"
                               : printable(t_record.method) && t_record.method.size() <= 64 ? t_record.method
                                                                                            : "?";
    const std::string line =
        request.method + " " + (printable(request.path) ? request.path : "?") + " " + method + " " +
        std::to_string(response.status) + " " + (t_record.outcome.empty() ? "-" : t_record.outcome) + " " +
        std::to_string(elapsed.count() / 1000) + "." + std::to_string(elapsed.count() % 1000 / 100) + " ms\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    t_record = {};
}

} // namespace service
