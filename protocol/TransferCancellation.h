#pragma once

#include <curl/curl.h>

// Lets the program end while requests are in flight. Every socket libcurl opens for our exchanges is
// known here, so that cancelling shuts them all down at once (a transfer blocked on a silent server
// fails at that moment instead of after its stall timeout) and refuses new ones until allowed again.
class TransferCancellation
{
public:
    // Exchanges in flight fail with a transport error; new ones fail before they connect.
    static void cancelAll();
    // Exchanges may run again (after the workers that were cancelled have ended).
    static void allowAll();
    static bool cancelled();

    // Sets the callbacks below on an easy handle; false when libcurl refuses them.
    static bool attach(CURL* handle);

private:
    static curl_socket_t openSocket(void* user, curlsocktype purpose, curl_sockaddr* address);
    static int closeSocket(void* user, curl_socket_t socket);
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
};
