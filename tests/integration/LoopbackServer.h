#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

// A cpp-httplib server on 127.0.0.1 and a free port, run on its own thread for one test. Register
// handlers on server() before start(); the destructor stops it.
class LoopbackServer
{
public:
    // Plain HTTP.
    LoopbackServer();

    // HTTPS with this certificate; with a client CA file the server demands a client certificate.
    LoopbackServer(const std::string& certFile, const std::string& keyFile,
                   const std::string& clientCaFile = "");

    // HTTPS set up by the callback (for example to ask for a client certificate without demanding one).
    explicit LoopbackServer(const std::function<bool(SSL_CTX&)>& setup);

    ~LoopbackServer();

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return *m_pServer; }

    // The TLS context of an HTTPS server, for its counters; null for plain HTTP.
    SSL_CTX* sslContext() const;

    // Binds and starts serving; returns once the server accepts connections.
    void start();

    int port() const { return m_iPort; }

    // "http://127.0.0.1:<port>" or "https://..." followed by the path.
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;

private:
    std::unique_ptr<httplib::Server> m_pServer;
    bool m_bSecure = false;
    int m_iPort = -1;
    std::thread m_thread;
};
