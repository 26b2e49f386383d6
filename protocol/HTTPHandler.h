#pragma once

#include "protocol/HTTPSharedCache.h"
#include "protocol/ReceiveBuffer.h"

#include <cstddef>
#include <cstdint>
#include <curl/curl.h>
#include <string>

struct Settings;

// Transport result codes of one exchange.
enum HTTPResult : unsigned
{
    HTTP_OK = 0,
    HTTP_NOT_INITIALIZED = 1,
    HTTP_OPEN_FAILED = 2,
    HTTP_INVALID_URL = 3,
    HTTP_CONNECT_FAILED = 4,
    HTTP_REQUEST_FAILED = 5,
    HTTP_SEND_FAILED = 6,
    HTTP_BAD_STATUS = 7,
    HTTP_OUT_OF_MEMORY = 8,
    HTTP_READ_FAILED = 9,
};

// One HTTP exchange over libcurl, used by one thread: construct, init(), then postURL() or getURL(),
// copy what is needed out of the receive buffer, destroy. Server certificates are always verified.
class HTTPHandler
{
public:
    struct Options
    {
        std::string caFile; // trusted besides the system's store
        int connectTimeoutSeconds = 10;
        int stallTimeoutSeconds = 30; // gives up when less than 1 byte/s arrives for this long

        static Options fromSettings(const Settings& settings);
    };

    static constexpr const char* kUserAgent = "Velmara-WindowsMobile-0.9";
    static constexpr std::size_t kMaxHostLength = 255;
    static constexpr std::size_t kMaxPathLength = 511; // path and query together
    static constexpr std::size_t kMaxBodySize = 16 * 1024 * 1024;

    explicit HTTPHandler(const Settings& settings);
    explicit HTTPHandler(Options options);
    ~HTTPHandler();

    HTTPHandler(const HTTPHandler&) = delete;
    HTTPHandler& operator=(const HTTPHandler&) = delete;

    HTTPResult init();

    // Sends length bytes of body as they are. On HTTP_OK the reply is in the receive buffer.
    HTTPResult postURL(const std::string& url, const char* body, std::size_t length);

    // On HTTP_OK the content length holds the body size, for binary bodies such as images.
    HTTPResult getURL(const std::string& url);

    // True when the URL's host can be reached: a loopback host, or any connection up.
    bool setupConnection(const std::string& url);

    // After HTTP_OK: the body followed by one NUL byte. Undefined after a failure.
    const char* receiveBuffer() const { return m_receiveBuffer.data(); }
    std::size_t receiveBufferSize() const { return m_receiveBuffer.capacity(); }
    std::size_t receivedBytes() const { return m_receiveBuffer.size(); }

    // The reply's Content-Length; 0 until read, and for a POST reply that had none.
    std::uint32_t contentLength() const { return m_uContentLength; }

private:
    enum class Method
    {
        Post,
        Get
    };

    HTTPResult exchange(const std::string& url, const char* body, std::size_t length);
    HTTPResult configure(CURLU* url, bool secure, const char* body, std::size_t length);
    HTTPResult perform();
    HTTPResult conclude(CURLcode code);
    bool headersAcceptable();
    void note(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    static std::size_t onBody(char* bytes, std::size_t size, std::size_t count, void* user);
    static CURLcode onSslContext(CURL* handle, void* sslContext, void* user);

    Options m_options;
    HTTPSharedCache::Lease m_lease;
    ReceiveBuffer m_receiveBuffer;
    std::uint32_t m_uContentLength = 0;

    // State of the exchange in progress.
    Method m_method = Method::Post;
    curl_slist* m_pHeaders = nullptr;
    bool m_bHeadersChecked = false;
    bool m_bTooLarge = false;
    bool m_bOutOfMemory = false;
    char m_szError[CURL_ERROR_SIZE] = {};
};
