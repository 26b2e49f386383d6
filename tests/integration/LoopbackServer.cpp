#include "tests/integration/LoopbackServer.h"

#include "tests/support/TempFolder.h"

#include <chrono>
#include <mutex>
#include <stdexcept>

namespace {

// stop() returns only once the server's workers have waited out the keep-alive time of the
// connections clients keep open; a short one keeps tests quick while connections are still reused.
constexpr time_t kKeepAliveSeconds = 1;

// Without TCP_NODELAY a reply's second write waits for the client's delayed ACK, 40 ms a call.
void tune(httplib::Server& server)
{
    server.set_keep_alive_timeout(kKeepAliveSeconds);
    server.set_tcp_nodelay(true);
}

// stop() only takes effect on a running server, so whoever starts one waits until it runs.
bool waitUntilRunning(const httplib::Server& server)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server.is_running()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// cpp-httplib builds a few tables the first time a request needs them (the methods it accepts, the
// patterns of a Range header and of a file extension), each a function-local static. Built inside
// the uninstrumented library, ThreadSanitizer sees the guard released after the build but not the
// check that skips the build afterwards, so two workers of one server meeting a table first look
// like a race on it. One request served per process by a server whose threads are all joined before
// any test's server starts builds them where every later thread is ordered after it.
void buildLibraryTables()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TempFolder folder;
        folder.write("tables.txt", "tables");
        httplib::Server server;
        server.set_mount_point("/", folder.path().string());
        const int port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0)
            throw std::runtime_error("LoopbackServer: no port");
        std::thread thread([&server] { server.listen_after_bind(); });
        const bool running = waitUntilRunning(server);
        if (running)
            httplib::Client("127.0.0.1", port).Get("/tables.txt", {{"Range", "bytes=0-1"}});
        server.stop();
        thread.join();
        if (!running)
            throw std::runtime_error("LoopbackServer: the server did not start");
    });
}

} // namespace

LoopbackServer::LoopbackServer() : m_pServer(std::make_unique<httplib::Server>())
{
    tune(*m_pServer);
}

LoopbackServer::LoopbackServer(const std::string& certFile, const std::string& keyFile,
                               const std::string& clientCaFile)
    : m_pServer(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str(),
                                                     clientCaFile.empty() ? nullptr : clientCaFile.c_str())),
      m_bSecure(true)
{
    if (!m_pServer->is_valid())
        throw std::runtime_error("LoopbackServer: the TLS set-up failed");
    tune(*m_pServer);
}

LoopbackServer::LoopbackServer(const std::function<bool(SSL_CTX&)>& setup)
    : m_pServer(std::make_unique<httplib::SSLServer>(setup)), m_bSecure(true)
{
    if (!m_pServer->is_valid())
        throw std::runtime_error("LoopbackServer: the TLS set-up failed");
    tune(*m_pServer);
}

LoopbackServer::~LoopbackServer()
{
    if (m_thread.joinable()) {
        m_pServer->stop();
        m_thread.join();
    }
}

SSL_CTX* LoopbackServer::sslContext() const
{
    return m_bSecure ? static_cast<httplib::SSLServer&>(*m_pServer).ssl_context() : nullptr;
}

void LoopbackServer::start()
{
    buildLibraryTables();
    m_iPort = m_pServer->bind_to_any_port("127.0.0.1");
    if (m_iPort <= 0)
        throw std::runtime_error("LoopbackServer: no port");
    m_thread = std::thread([this] { m_pServer->listen_after_bind(); });
    if (!waitUntilRunning(*m_pServer))
        throw std::runtime_error("LoopbackServer: the server did not start");
}

std::string LoopbackServer::url(const std::string& path, const std::string& host) const
{
    return std::string(m_bSecure ? "https://" : "http://") + host + ":" + std::to_string(m_iPort) + path;
}
