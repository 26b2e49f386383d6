#pragma once

#include <string>

namespace service::loopback {

// A peer address as the listener reports it: 127.0.0.0/8, ::1, or IPv4 loopback mapped into IPv6.
bool isPeer(const std::string& address);

// A Host header naming this machine by its loopback name or address, with or without a port:
// 127.0.0.1, [::1], ::1 or localhost. Anything else (another name, an empty header) is not.
bool isHost(const std::string& host);

// An address to listen on that only this machine can reach: 127.0.0.0/8 or ::1.
bool isBindAddress(const std::string& address);

} // namespace service::loopback
