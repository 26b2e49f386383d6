/*
 * Lets a shutdown abort every libcurl transfer at once. The attach call installs callbacks on each
 * handle that route socket creation and closing through a single process-wide registry. The
 * registry holds the open descriptors and a cancelled flag, all under one mutex. cancelAll sets
 * the flag and shuts each listed socket down, so blocked reads return at once. While the flag is
 * set, new sockets are refused and the progress callback aborts running transfers, until allowAll
 * clears it.
 */
#include "protocol/TransferCancellation.h"

#include <mutex>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The set holds only descriptors that openSocket made and closeSocket has not yet closed.
struct OpenSockets
{
    std::mutex mutex;
    std::set<curl_socket_t> sockets;
    bool cancelled = false;
};

OpenSockets& openSockets()
{
    static OpenSockets* const registry = new OpenSockets; // outlives detached workers at exit
    return *registry;
}

} // namespace

void TransferCancellation::cancelAll()
{
    OpenSockets& registry = openSockets();
    std::lock_guard lock(registry.mutex);
    registry.cancelled = true;
    // shutdown, not close: the descriptor stays libcurl's to close, so its number cannot be reused
    // under it, while any poll or read on it returns at once.
    for (const curl_socket_t socket : registry.sockets)
        ::shutdown(socket, SHUT_RDWR);
}

void TransferCancellation::allowAll()
{
    OpenSockets& registry = openSockets();
    std::lock_guard lock(registry.mutex);
    registry.cancelled = false;
}

bool TransferCancellation::cancelled()
{
    OpenSockets& registry = openSockets();
    std::lock_guard lock(registry.mutex);
    return registry.cancelled;
}

bool TransferCancellation::attach(CURL* handle)
{
    bool ok =
        curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &TransferCancellation::openSocket) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, &TransferCancellation::closeSocket) ==
                   CURLE_OK;
    ok = ok &&
         curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &TransferCancellation::onProgress) == CURLE_OK;
    // libcurl calls the transfer-info callback only while NOPROGRESS is 0, so without this
    // onProgress would never run.
    ok = ok && curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    return ok;
}

curl_socket_t TransferCancellation::openSocket(void*, curlsocktype, curl_sockaddr* address)
{
    OpenSockets& registry = openSockets();
    std::lock_guard lock(registry.mutex);
    // Refusing the socket makes libcurl fail the connection attempt before anything is sent.
    if (registry.cancelled)
        return CURL_SOCKET_BAD;
    const curl_socket_t socket =
        ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (socket != CURL_SOCKET_BAD)
        registry.sockets.insert(socket);
    return socket;
}

int TransferCancellation::closeSocket(void*, curl_socket_t socket)
{
    OpenSockets& registry = openSockets();
    std::lock_guard lock(registry.mutex);
    // Erasing and closing under the same lock keeps cancelAll from shutting down a descriptor
    // number that close has freed and another open has reused.
    registry.sockets.erase(socket);
    return ::close(socket);
}

int TransferCancellation::onProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A nonzero return makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK.
    return cancelled() ? 1 : 0;
}
