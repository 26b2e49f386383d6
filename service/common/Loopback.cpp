/*
 * Tells loopback addresses and Host headers from others: peer addresses by text prefix, bind
 * addresses by parsing them, and Host headers by cutting off brackets and port and comparing the
 * name that is left.
 */
#include "service/common/Loopback.h"

#include <arpa/inet.h>

#include <cstring>

namespace service::loopback {

bool isPeer(const std::string& address)
{
    return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

bool isBindAddress(const std::string& address)
{
    unsigned char bytes[16] = {};
    if (inet_pton(AF_INET, address.c_str(), bytes) == 1)
        return bytes[0] == 127;
    static const unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return inet_pton(AF_INET6, address.c_str(), bytes) == 1 && std::memcmp(bytes, kLoopback6, 16) == 0;
}

bool isHost(const std::string& host)
{
    std::string name;
    // "[::1]:8080" gives the name "::1" and the rest ":8080"; anything but a port after the
    // bracket, as in "[::1]x", is refused.
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string::npos)
            return false;
        name = host.substr(1, close - 1);
        const std::string rest = host.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return false;
    } else if (host.find(':') != host.rfind(':')) {
        name = host; // an IPv6 address without brackets, so without a port
    } else {
        // "localhost:8080" gives "localhost"; with no colon, find returns npos and the whole
        // header is kept, so an empty header stays empty and fails.
        name = host.substr(0, host.find(':'));
    }
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name == "127.0.0.1" || name == "::1" || name == "localhost";
}

} // namespace service::loopback
