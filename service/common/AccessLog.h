#pragma once

#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace service {

// One line per request on standard error: verb, path, method, HTTP status, outcome, milliseconds.
// Query strings and bodies are never written, so no token, password or PIN reaches the log.
class AccessLog
{
public:
    // Called as a request starts, on the thread that will answer it.
    static void begin();
    // The JSON-RPC method and "ok" or the refusal code, when the request was one.
    static void note(const std::string& method, const std::string& outcome);
    static void write(const httplib::Request& request, const httplib::Response& response);
};

} // namespace service
