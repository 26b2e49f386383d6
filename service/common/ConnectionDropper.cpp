/*
 * Finds the socket a request arrived on by walking this process's open descriptors and matching
 * each socket's local and peer address and port against the ones the request records, then shuts
 * it down. The match is by text: each address is put in presentation form and compared as a string
 * with the request's field.
 */
#include "service/common/ConnectionDropper.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>

namespace service {

namespace {

bool endpointIs(const sockaddr_storage& address, const std::string& host, int port)
{
    char text[INET6_ADDRSTRLEN] = {};
    int actualPort = -1;
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        actualPort = ntohs(in.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        actualPort = ntohs(in6.sin6_port);
    } else {
        return false;
    }
    return actualPort == port && host == text;
}

} // namespace

bool ConnectionDropper::drop(const httplib::Request& request)
{
    std::error_code error;
    // If /proc/self/fd cannot be opened, error is set, the loop runs zero times and drop returns
    // false.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_storage local{}, peer{};
        socklen_t localLength = sizeof local, peerLength = sizeof peer;
        // Descriptors that are not connected sockets fail one of these calls and are passed over.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
            continue;
        if (endpointIs(local, request.local_addr, request.local_port) &&
            endpointIs(peer, request.remote_addr, request.remote_port)) {
            // shutdown ends both directions without giving up the descriptor, which the server
            // still holds.
            shutdown(fd, SHUT_RDWR);
            return true;
        }
    }
    return false;
}

} // namespace service
