/*
 * Integration tests for HTTPHandler against a local cpp-httplib server and against a listener that
 * never replies. Every exchange goes through run, which builds a fresh handler, calls init, then
 * postURL or getURL. It copies out the result, the body, the buffer size, whether a NUL follows
 * the body, and the content length. The tests cover receive-buffer sizing, the exact request
 * headers, status and length rules, URL limits, timeouts, the body size cap, concurrent use and
 * TLS certificate checks. The fixture shortens the stall timeout to one second, and its Gate holds
 * stalled server handlers until the fixture is destroyed.
 */
#include "protocol/HTTPHandler.h"
#include "base/DebugLog.h"
#include "base/Settings.h"
#include "tests/integration/LoopbackServer.h"
#include "tests/integration/TestCertificates.h"

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// What one exchange left behind; when the result is not HTTP_OK, every other field is zero or
// empty.
struct Exchange
{
    HTTPResult result;
    std::string body;
    std::size_t bufferSize;
    bool endsInNul;
    std::uint32_t contentLength;
};

Exchange run(const Settings& settings, bool post, const std::string& url, const std::string& body = "{}")
{
    HTTPHandler handler(settings);
    EXPECT_EQ(handler.init(), HTTP_OK);
    const HTTPResult result = post ? handler.postURL(url, body.data(), body.size()) : handler.getURL(url);
    if (result != HTTP_OK)
        return {result, {}, 0, false, 0};
    // Reading the byte at receivedBytes() checks that the handler writes a NUL just past the body,
    // which needs the buffer to be at least one byte longer than the body.
    return {result, std::string(handler.receiveBuffer(), handler.receivedBytes()),
            handler.receiveBufferSize(), handler.receiveBuffer()[handler.receivedBytes()] == '\0',
            handler.contentLength()};
}

// Kilobytes of the process's peak and current resident set, from /proc/self/status.
long statusKilobytes(const std::string& field)
{
    // Lines read like "VmHWM:   12345 kB": stol skips the leading spaces and stops at " kB". The
    // function returns -1 when the file or the field is missing.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// A TCP listener that accepts at the kernel level and never answers: it shows whether anything
// connected, and stands in for a server that stalls before its reply.
class SilentListener
{
public:
    SilentListener()
    {
        // The socket is non-blocking so that accept in anyoneConnected returns at once instead of
        // waiting. The zeroed port lets the kernel pick a free one, which getsockname reads back.
        m_iSocket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // Once listen is called, the kernel completes handshakes into the backlog without any
        // accept, so a client sees its connection succeed but never gets a reply.
        if (bind(m_iSocket, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(m_iSocket, 8) != 0 ||
            getsockname(m_iSocket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("SilentListener: no socket");
        m_iPort = ntohs(address.sin_port);
    }
    ~SilentListener() { close(m_iSocket); }

    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_iPort) + path;
    }

    bool anyoneConnected() const
    {
        // With nothing pending, the non-blocking accept fails, and the method reports false.
        const int connection = accept(m_iSocket, nullptr, nullptr);
        if (connection < 0)
            return false;
        close(connection);
        return true;
    }

private:
    int m_iSocket = -1;
    int m_iPort = 0;
};

// Holds back server handlers until the test ends, so a stalled exchange can be observed.
class Gate
{
public:
    // The wait returns after the limit even if the gate was never opened, so a stalled handler
    // cannot hold up the server forever.
    void waitAtMost(std::chrono::seconds limit)
    {
        std::unique_lock lock(m_mutex);
        m_opened.wait_for(lock, limit, [this] { return m_bOpen; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_bOpen = true;
        m_opened.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_bOpen = false;
};

class HTTPHandlerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A one-second stall limit keeps the stall and silent-server tests short.
        m_settings.stallTimeoutSeconds = 1;
        m_settings.connectTimeoutSeconds = 5;
    }

    // The destructor body runs before any member is destroyed, so handlers held at the gate are
    // released before m_server shuts down.
    ~HTTPHandlerTest() override { m_gate.open(); }

    Settings m_settings;
    Gate m_gate;
    LoopbackServer m_server;
};

struct SizeCase
{
    std::size_t bodySize;
    std::size_t bufferSize;
};

class ReceiveBufferSizeTest : public HTTPHandlerTest, public testing::WithParamInterface<SizeCase>
{
};

TEST_P(ReceiveBufferSizeTest, PostAndGetEndInABufferOfTenKilobyteStepsWithOneNul)
{
    const SizeCase sizes = GetParam();
    // The body is filled with a repeating alphabet so that a shifted or dropped byte shows up in
    // the comparison.
    std::string body(sizes.bodySize, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 26);
    const auto reply = [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/json");
    };
    m_server.server().Post("/body", reply).Get("/body", reply);
    m_server.start();

    for (const bool post : {true, false}) {
        SCOPED_TRACE(post ? "POST" : "GET");
        const Exchange exchange = run(m_settings, post, m_server.url("/body"));
        ASSERT_EQ(exchange.result, HTTP_OK);
        EXPECT_EQ(exchange.body, body);
        EXPECT_EQ(exchange.bufferSize, sizes.bufferSize);
        EXPECT_TRUE(exchange.endsInNul);
        EXPECT_EQ(exchange.contentLength, sizes.bodySize);
    }
}

// The buffer is the smallest multiple of 10240 that holds the body, with at least 10240, plus one
// byte when the body fills it exactly. So 10239 gives 10240, 10240 gives 10241, 10241 gives 20480,
// and 100000 gives 102400.
INSTANTIATE_TEST_SUITE_P(Sizes, ReceiveBufferSizeTest,
                         testing::Values(SizeCase{0, 10240}, SizeCase{17, 10240}, SizeCase{10239, 10240},
                                         SizeCase{10240, 10241}, SizeCase{10241, 20480},
                                         SizeCase{20480, 20481}, SizeCase{100000, 102400}));

TEST_F(HTTPHandlerTest, SendsOnlyTheNamedHeadersAndTheBodyAsItIs)
{
    std::mutex mutex;
    std::vector<httplib::Request> seen;
    const auto record = [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        seen.push_back(request);
        response.set_content("ok", "text/plain");
    };
    m_server.server().Post("/echo", record).Get("/echo", record);
    m_server.start();

    const std::string body = "0123456789abcdef\n";
    // The query string must reach the server unchanged, and the body byte for byte.
    ASSERT_EQ(run(m_settings, true, m_server.url("/echo?method=test"), body).result, HTTP_OK);
    ASSERT_EQ(run(m_settings, false, m_server.url("/echo")).result, HTTP_OK);
    ASSERT_EQ(seen.size(), 2u);

    const auto names = [](const httplib::Request& request) {
        std::set<std::string> found;
        for (const auto& [name, value] : request.headers) {
            if (name.find('_') == std::string::npos) // cpp-httplib's REMOTE_ADDR and the like
                found.insert(name);
        }
        return found;
    };
    const httplib::Request& post = seen[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.target, "/echo?method=test");
    EXPECT_EQ(post.version, "HTTP/1.1");
    EXPECT_EQ(post.body, body);
    // POST sends exactly these four headers; GET below sends no Content-Length, and its Accept
    // list ends in image/jpeg instead of xml and json.
    EXPECT_EQ(names(post), (std::set<std::string>{"Accept", "Content-Length", "Host", "User-Agent"}));
    EXPECT_EQ(post.get_header_value("User-Agent"), "Velmara-WindowsMobile-0.9");
    EXPECT_EQ(post.get_header_value("Accept"),
              "application/octet-stream, text/plain, text/html, text/xml, application/json");

    const httplib::Request& get = seen[1];
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(names(get), (std::set<std::string>{"Accept", "Host", "User-Agent"}));
    EXPECT_EQ(get.get_header_value("User-Agent"), "Velmara-WindowsMobile-0.9");
    EXPECT_EQ(get.get_header_value("Accept"), "application/octet-stream, text/plain, text/html, image/jpeg");
}

TEST_F(HTTPHandlerTest, AnyStatusButTwoHundredIsBadStatusEvenWithABody)
{
    // The regex captures the number in the path, so a single route answers with any status code.
    m_server.server().Post(R"(/status/(\d+))",
                           [](const httplib::Request& request, httplib::Response& response) {
                               response.status = std::stoi(request.matches[1]);
                               response.set_content(R"({"stat":"ok","result":{}})", "application/json");
                           });
    m_server.server().Get(R"(/status/(\d+))",
                          [](const httplib::Request& request, httplib::Response& response) {
                              response.status = std::stoi(request.matches[1]);
                              response.set_content(R"({"stat":"ok","result":{}})", "application/json");
                          });
    m_server.server().Post("/moved", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/status/200");
    });
    m_server.start();

    // 201 and 203 are success codes in HTTP, yet they still count as a bad status: only 200
    // passes.
    for (const int status : {500, 404, 201, 203}) {
        SCOPED_TRACE(status);
        EXPECT_EQ(run(m_settings, true, m_server.url("/status/" + std::to_string(status))).result,
                  HTTP_BAD_STATUS);
        EXPECT_EQ(run(m_settings, false, m_server.url("/status/" + std::to_string(status))).result,
                  HTTP_BAD_STATUS);
    }
    // If the handler followed the redirect, it would reach the 200 route; the bad status shows
    // that it stops at the redirect itself.
    EXPECT_EQ(run(m_settings, true, m_server.url("/moved")).result, HTTP_BAD_STATUS);
}

TEST_F(HTTPHandlerTest, GetNeedsAContentLengthButPostDoesNot)
{
    const auto chunked = [](const httplib::Request&, httplib::Response& response) {
        // A chunked reply carries no Content-Length; the untilClose reply below has no length
        // either and ends when the connection closes.
        response.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
            if (offset == 0)
                sink.write("chunked body", 12);
            else
                sink.done();
            return true;
        });
    };
    const auto untilClose = [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
            if (offset == 0)
                sink.write("body until close", 16);
            else
                sink.done();
            return true;
        });
    };
    m_server.server().Post("/chunked", chunked).Get("/chunked", chunked);
    m_server.server().Post("/close", untilClose).Get("/close", untilClose);
    m_server.start();

    // A GET without a Content-Length fails, whether the body is chunked or ends at close.
    EXPECT_EQ(run(m_settings, false, m_server.url("/chunked")).result, HTTP_BAD_STATUS);
    EXPECT_EQ(run(m_settings, false, m_server.url("/close")).result, HTTP_BAD_STATUS);

    const Exchange chunkedPost = run(m_settings, true, m_server.url("/chunked"));
    ASSERT_EQ(chunkedPost.result, HTTP_OK);
    EXPECT_EQ(chunkedPost.body, "chunked body");
    // contentLength reads 0 when the reply carried no length.
    EXPECT_EQ(chunkedPost.contentLength, 0u);
    const Exchange closePost = run(m_settings, true, m_server.url("/close"));
    ASSERT_EQ(closePost.result, HTTP_OK);
    EXPECT_EQ(closePost.body, "body until close");
}

TEST_F(HTTPHandlerTest, PathAndQueryOfAtMost511CharactersAreSentAndLongerOnesNeverLeave)
{
    std::atomic<int> requests = 0;
    m_server.server().Post("/p", [&](const httplib::Request&, httplib::Response& response) {
        ++requests;
        response.set_content("ok", "text/plain");
    });
    m_server.start();
    // "/p?q=" is 5 characters, so 506 x's make exactly 511.
    const std::string atLimit = "/p?q=" + std::string(511 - 5, 'x');
    ASSERT_EQ(atLimit.size(), 511u);
    EXPECT_EQ(run(m_settings, true, m_server.url(atLimit)).result, HTTP_OK);
    EXPECT_EQ(requests, 1);

    // A listener that never answers shows that a 512-character path is refused before any
    // connection is made.
    SilentListener listener;
    EXPECT_EQ(run(m_settings, true, listener.url(atLimit + "x")).result, HTTP_INVALID_URL);
    EXPECT_EQ(run(m_settings, false, listener.url(atLimit + "x")).result, HTTP_INVALID_URL);
    EXPECT_FALSE(listener.anyoneConnected());
}

TEST_F(HTTPHandlerTest, UrlsThatCannotBeSplitAreInvalid)
{
    SilentListener listener;
    const std::string longHost = "http://" + std::string(256, 'h') + "/";
    for (const std::string& url :
         {std::string("not a url"), std::string(""), listener.url("/").replace(0, 4, "ftp"), longHost}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(run(m_settings, true, url).result, HTTP_INVALID_URL);
    }
    EXPECT_FALSE(listener.anyoneConnected());
}

TEST_F(HTTPHandlerTest, AnExchangeWithoutInitIsRefused)
{
    HTTPHandler handler(m_settings);
    // The handler refuses before any connection, since init was never called.
    EXPECT_EQ(handler.postURL("http://127.0.0.1:9/", "x", 1), HTTP_NOT_INITIALIZED);
    EXPECT_EQ(handler.getURL("http://127.0.0.1:9/"), HTTP_NOT_INITIALIZED);
}

TEST_F(HTTPHandlerTest, ARefusedConnectionIsASendFailure)
{
    int port = 0;
    {
        // The listener is destroyed before the request, so nobody listens on its port and the
        // connect is refused.
        SilentListener closedSoon;
        port = std::stoi(closedSoon.url("").substr(std::string("http://127.0.0.1:").size()));
    }
    EXPECT_EQ(run(m_settings, true, "http://127.0.0.1:" + std::to_string(port) + "/").result,
              HTTP_SEND_FAILED);
}

TEST_F(HTTPHandlerTest, AServerThatNeverAnswersIsGivenUpOn)
{
    SilentListener listener;
    // The connection completes in the kernel backlog, but no reply comes; once the one-second
    // stall limit passes, the handler gives up with a send failure, for POST and GET alike.
    EXPECT_EQ(run(m_settings, true, listener.url("/services/json/")).result, HTTP_SEND_FAILED);
    EXPECT_EQ(run(m_settings, false, listener.url("/image.jpg")).result, HTTP_SEND_FAILED);
}

TEST_F(HTTPHandlerTest, ABodyThatStallsHalfwayIsAReadFailure)
{
    const auto stall = [this](const httplib::Request&, httplib::Response& response) {
        // The reply announces 1000 bytes and sends one. The next call waits at the gate and then
        // returns false, so the client's one-second stall limit ends the read first.
        response.set_content_provider(1000, "text/plain",
                                      [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          if (offset > 0) {
                                              m_gate.waitAtMost(std::chrono::seconds(20));
                                              return false;
                                          }
                                          return sink.write("x", 1);
                                      });
    };
    m_server.server().Post("/stall", stall).Get("/stall", stall);
    m_server.start();
    EXPECT_EQ(run(m_settings, true, m_server.url("/stall")).result, HTTP_READ_FAILED);
    EXPECT_EQ(run(m_settings, false, m_server.url("/stall")).result, HTTP_READ_FAILED);
    // Opening the gate here lets the stalled handlers end now instead of at their 20-second limit.
    m_gate.open();
}

TEST_F(HTTPHandlerTest, ABodyOverSixteenMebibytesIsRefusedWithoutBeingHeld)
{
    // Refused for its size, not for a slow transfer: under a sanitizer on a busy machine, taking in
    // 16 MiB can pause for longer than the fixture's one-second stall limit.
    m_settings.stallTimeoutSeconds = 30;
    // Twenty mebibytes, above the sixteen-mebibyte cap under test.
    constexpr std::size_t kHuge = 20 * kMiB;
    const auto provide = [](std::size_t length, httplib::DataSink& sink) {
        // Each call writes at most 64 KiB, or less when fewer bytes remain.
        static const std::string chunk(64 * 1024, 'x');
        return sink.write(chunk.data(), std::min(length, chunk.size()));
    };
    m_server.server().Post("/huge", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(
            kHuge, "application/octet-stream",
            [&](std::size_t, std::size_t length, httplib::DataSink& sink) { return provide(length, sink); });
    });
    m_server.server().Post("/huge-chunked", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream",
                                              [&](std::size_t offset, httplib::DataSink& sink) {
                                                  // A chunked body has no length to check up front, so
                                                  // the cap must be enforced while reading.
                                                  if (offset >= kHuge) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  return provide(kHuge - offset, sink);
                                              });
    });
    m_server.start();

#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's shadow memory grows with every byte touched, so resident size says nothing
    // about what the handler keeps; the refusal itself is still checked.
    EXPECT_EQ(run(m_settings, true, m_server.url("/huge")).result, HTTP_OUT_OF_MEMORY);
    GTEST_SKIP() << "memory bounds are not meaningful under ThreadSanitizer";
#endif
    // VmHWM is the peak resident set, so its growth bounds what the handler ever held during the
    // two exchanges.
    const long peakBefore = statusKilobytes("VmHWM");
    EXPECT_EQ(run(m_settings, true, m_server.url("/huge")).result, HTTP_OUT_OF_MEMORY);
    EXPECT_EQ(run(m_settings, true, m_server.url("/huge-chunked")).result, HTTP_OUT_OF_MEMORY);
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed blocks in quarantine, so the figures only mean something without it.
    const long peakAfter = statusKilobytes("VmHWM");
    const long residentAfter = statusKilobytes("VmRSS");
    ASSERT_GT(peakBefore, 0);
    // The refused body may be held up to the limit once, never the whole 20 MiB and never twice.
    EXPECT_LT(peakAfter - peakBefore, 40L * 1024);
    EXPECT_LT(residentAfter - peakBefore, 40L * 1024);
#else
    static_cast<void>(peakBefore);
#endif
}

TEST_F(HTTPHandlerTest, HandlersOnManyThreadsShareTheCachesSafely)
{
    m_server.server().Post("/services/json/",
                           [](const httplib::Request& request, httplib::Response& response) {
                               response.set_content(request.body, "application/json");
                           });
    m_server.start();
    std::atomic<int> succeeded = 0;
    std::vector<std::thread> workers;
    // Six threads each make fifteen exchanges with a body unique to that call. An echo matching
    // its own body shows that no reply was mixed up with another thread's, and 90 successes are
    // expected.
    for (int worker = 0; worker < 6; ++worker) {
        workers.emplace_back([&, worker] {
            for (int call = 0; call < 15; ++call) {
                const std::string body = "worker " + std::to_string(worker) + " call " + std::to_string(call);
                const Exchange exchange = run(m_settings, true, m_server.url("/services/json/"), body);
                succeeded += exchange.result == HTTP_OK && exchange.body == body;
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(succeeded, 6 * 15);
}

class HTTPSHandlerTest : public HTTPHandlerTest
{
protected:
    // Registers a JSON POST route and a JPEG GET route, then starts the server; every TLS test
    // uses both.
    static void serveOk(LoopbackServer& server)
    {
        server.server().Post("/services/json/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"stat":"ok"})", "application/json");
        });
        server.server().Get("/art.jpg", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("jpeg", "image/jpeg");
        });
        server.start();
    }

    TestCertificates m_certificates;
};

struct TrustCase
{
    const char* name;
    TestCertificates::ServerOptions certificate;
    // Whether m_settings.caFile points at the fixture's test CA.
    bool caSetting;
    HTTPResult expected;
};

class HTTPSTrustTest : public HTTPSHandlerTest, public testing::WithParamInterface<TrustCase>
{
};

TEST_P(HTTPSTrustTest, CertificatesAreVerified)
{
    const TrustCase& trust = GetParam();
    const auto issued = m_certificates.issueServer("server", trust.certificate);
    LoopbackServer server(issued.certFile, issued.keyFile);
    serveOk(server);
    // Without this setting the handler does not know the test CA, as the UnknownAuthority case
    // expects.
    if (trust.caSetting)
        m_settings.caFile = m_certificates.caFile();

    // Each case is tried with both an address and a name as the host.
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        EXPECT_EQ(run(m_settings, true, server.url("/services/json/", host)).result, trust.expected);
        EXPECT_EQ(run(m_settings, false, server.url("/art.jpg", host)).result, trust.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, HTTPSTrustTest,
    testing::Values(
        TrustCase{"TrustedThroughTheSetting", {}, true, HTTP_OK},
        TrustCase{"UnknownAuthority", {}, false, HTTP_SEND_FAILED},
        TrustCase{"Expired", {"localhost", "DNS:localhost,IP:127.0.0.1", -30, -1}, true, HTTP_SEND_FAILED},
        TrustCase{"NotYetValid", {"localhost", "DNS:localhost,IP:127.0.0.1", 2, 30}, true, HTTP_SEND_FAILED},
        TrustCase{"OtherHostName", {"radio.example", "DNS:radio.example", -1, 30}, true, HTTP_SEND_FAILED}),
    [](const testing::TestParamInfo<TrustCase>& info) { return std::string(info.param.name); });

TEST_F(HTTPSHandlerTest, ACertificateFromAnotherAuthorityIsRefusedEvenWithTheSetting)
{
    // A second CA signs the server's certificate, so trusting only the fixture's CA must refuse
    // it.
    TestCertificates stranger("Stranger CA");
    const auto issued = stranger.issueServer("server");
    LoopbackServer server(issued.certFile, issued.keyFile);
    serveOk(server);
    m_settings.caFile = m_certificates.caFile();
    EXPECT_EQ(run(m_settings, true, server.url("/services/json/")).result, HTTP_SEND_FAILED);
}

class ClientCertificateTest : public HTTPSHandlerTest
{
protected:
    void SetUp() override
    {
        HTTPSHandlerTest::SetUp();
        m_settings.caFile = m_certificates.caFile();
        m_logFile = (m_certificates.folder() / "client-cert.log").string();
        ASSERT_TRUE(setLogDestination(m_logFile));
    }
    void TearDown() override { setLogDestination(""); }

    // Counts the log lines the handler writes when it retries a POST without a client certificate.
    int retryNotes() const
    {
        std::ifstream log(m_logFile);
        int count = 0;
        for (std::string line; std::getline(log, line);)
            count +=
                line == "HTTPHandler::postURL: server requested client certificate, setting cert to null";
        return count;
    }

    std::string m_logFile;
};

TEST_F(ClientCertificateTest, AServerDemandingOneGetsASecondAttemptAndThenSendFailed)
{
    const auto issued = m_certificates.issueServer("server");
    // This server demands a client certificate, and the handler has none to give.
    LoopbackServer server(issued.certFile, issued.keyFile, m_certificates.caFile());
    serveOk(server);

    EXPECT_EQ(run(m_settings, true, server.url("/services/json/")).result, HTTP_SEND_FAILED);
    EXPECT_EQ(retryNotes(), 1);
    // Two TLS accepts mean the first attempt and exactly one retry before the POST fails.
    EXPECT_EQ(SSL_CTX_sess_accept(server.sslContext()), 2);

    EXPECT_EQ(run(m_settings, false, server.url("/art.jpg")).result, HTTP_SEND_FAILED);
    EXPECT_EQ(retryNotes(), 1);
    // The GET adds one accept and no retry note, so only the POST path retries.
    EXPECT_EQ(SSL_CTX_sess_accept(server.sslContext()), 3);
}

TEST_F(ClientCertificateTest, AServerThatOnlyAsksIsAnsweredWithoutOne)
{
    const auto issued = m_certificates.issueServer("server");
    const std::string caFile = m_certificates.caFile();
    LoopbackServer server([&](SSL_CTX& context) {
        // SSL_VERIFY_PEER without SSL_VERIFY_FAIL_IF_NO_PEER_CERT asks for a client certificate
        // but carries on when none is sent.
        SSL_CTX_set_verify(&context, SSL_VERIFY_PEER, nullptr);
        return SSL_CTX_use_certificate_chain_file(&context, issued.certFile.c_str()) == 1 &&
               SSL_CTX_use_PrivateKey_file(&context, issued.keyFile.c_str(), SSL_FILETYPE_PEM) == 1 &&
               SSL_CTX_load_verify_locations(&context, caFile.c_str(), nullptr) == 1;
    });
    serveOk(server);

    EXPECT_EQ(run(m_settings, true, server.url("/services/json/")).result, HTTP_OK);
    // No retry note is written, because the first handshake already succeeds.
    EXPECT_EQ(retryNotes(), 0);
}

} // namespace
