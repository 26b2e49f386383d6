#pragma once

namespace httplib {
struct Request;
} // namespace httplib

namespace service {

// Closes the connection a request came in on, without an answer, for the "drop" fault. httplib
// does not hand its socket to handlers, so the socket is found by the two addresses it joins.
class ConnectionDropper
{
public:
    // False when no matching socket was found.
    static bool drop(const httplib::Request& request);
};

} // namespace service
