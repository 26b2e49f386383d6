/*
 * Performs one HTTP GET or POST at a time on a libcurl easy handle leased from HTTPSharedCache,
 * collecting the body in a receive buffer. The init() method leases the handle and allocates the
 * buffer. Next, postURL() or getURL() checks that the network can reach the URL's host, and
 * exchange() validates the URL and calls configure(), which sets every option. After that,
 * perform() runs the transfer, retrying once when a server asked for a client certificate, and
 * conclude() maps the outcome to an HTTPResult. Meanwhile, onBody() checks the status and the
 * announced length on the first chunk, and refuses bodies that are too large.
 */
#include "protocol/HTTPHandler.h"

#include "base/DebugLog.h"
#include "base/Settings.h"
#include "platform/Network.h"
#include "protocol/TransferCancellation.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

// Set by OpenSSL on the thread doing the handshake when the server asks for a client certificate.
thread_local bool t_bClientCertificateRequested = false;

const char* const kPostAccept =
    "Accept: application/octet-stream, text/plain, text/html, text/xml, application/json";
const char* const kGetAccept = "Accept: application/octet-stream, text/plain, text/html, image/jpeg";

struct UrlDeleter
{
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct PartDeleter
{
    void operator()(char* part) const { curl_free(part); }
};
using UrlPart = std::unique_ptr<char, PartDeleter>;

// Null when the part is absent, such as a URL without a query.
UrlPart urlPart(CURLU* url, CURLUPart which)
{
    char* part = nullptr;
    if (curl_url_get(url, which, &part, 0) != CURLUE_OK)
        return nullptr;
    return UrlPart(part);
}

// Parses an http or https URL whose host and path fit the limits the service's clients keep to.
UrlHandle splitUrl(const std::string& text, bool& secure)
{
    UrlHandle url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return nullptr;
    const UrlPart scheme = urlPart(url.get(), CURLUPART_SCHEME);
    const UrlPart host = urlPart(url.get(), CURLUPART_HOST);
    const UrlPart path = urlPart(url.get(), CURLUPART_PATH);
    const UrlPart query = urlPart(url.get(), CURLUPART_QUERY);
    if (!scheme || !host || !path)
        return nullptr;
    const std::string_view schemeName(scheme.get());
    if (schemeName != "http" && schemeName != "https")
        return nullptr;
    // The query counts with its "?": the path "/a" with the query "b=1" gives 2 + 1 + 3 = 6.
    const std::size_t pathLength = std::strlen(path.get()) + (query ? 1 + std::strlen(query.get()) : 0);
    if (std::strlen(host.get()) > HTTPHandler::kMaxHostLength || pathLength > HTTPHandler::kMaxPathLength)
        return nullptr;
    // The secure flag is written only on success; on any null return, the caller's value is left
    // alone.
    secure = schemeName == "https";
    return url;
}

// Returns an empty host when the text does not parse, and that empty host then goes to the
// connectivity check.
std::string hostOf(const std::string& text)
{
    UrlHandle url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return {};
    const UrlPart host = urlPart(url.get(), CURLUPART_HOST);
    return host ? host.get() : "";
}

// Returning 0 tells OpenSSL that no certificate is offered. The flag lets perform() tell a
// handshake that failed this way from other failures.
int onClientCertificateRequest(SSL*, X509**, EVP_PKEY**)
{
    t_bClientCertificateRequested = true;
    return 0;
}

} // namespace

HTTPHandler::Options HTTPHandler::Options::fromSettings(const Settings& settings)
{
    return {settings.caFile, settings.connectTimeoutSeconds, settings.stallTimeoutSeconds};
}

HTTPHandler::HTTPHandler(const Settings& settings) : HTTPHandler(Options::fromSettings(settings))
{
}

HTTPHandler::HTTPHandler(Options options) : m_options(std::move(options))
{
}

HTTPHandler::~HTTPHandler()
{
    HTTPSharedCache::release(m_lease);
    curl_slist_free_all(m_pHeaders);
}

HTTPResult HTTPHandler::init()
{
    // A handle already leased is kept, so calling init() again does not lease a second one.
    if (!m_lease.handle)
        m_lease = HTTPSharedCache::acquire();
    if (!m_lease.handle)
        return HTTP_OPEN_FAILED;
    if (!m_receiveBuffer.allocate())
        return HTTP_OUT_OF_MEMORY;
    return HTTP_OK;
}

bool HTTPHandler::setupConnection(const std::string& url)
{
    // The result is true only when the network status can be read and the connection to the URL's
    // host is up.
    const auto entries = platform::Network().detailedStatus();
    if (!entries) {
        debugLog("HTTPHandler::setupConnection: couldn't get connection status");
        return false;
    }
    if (!platform::Network::isConnectionUp(hostOf(url), *entries)) {
        debugLog("HTTPHandler::setupConnection: Couldn't establish the connection");
        return false;
    }
    return true;
}

HTTPResult HTTPHandler::postURL(const std::string& url, const char* body, std::size_t length)
{
    // The method is set first so that note() logs the failures below. The same failures in
    // getURL() pass silently.
    m_method = Method::Post;
    if (!m_lease.handle) {
        note("not initialized");
        return HTTP_NOT_INITIALIZED;
    }
    if (!setupConnection(url)) {
        note("couldn't set up connection");
        return HTTP_NOT_INITIALIZED;
    }
    return exchange(url, body, length);
}

HTTPResult HTTPHandler::getURL(const std::string& url)
{
    m_method = Method::Get;
    if (!m_lease.handle || !setupConnection(url))
        return HTTP_NOT_INITIALIZED;
    return exchange(url, nullptr, 0);
}

HTTPResult HTTPHandler::exchange(const std::string& text, const char* body, std::size_t length)
{
    bool secure = false;
    const UrlHandle url = splitUrl(text, secure);
    if (!url) {
        note("invalid URL");
        return HTTP_INVALID_URL;
    }
    if (const HTTPResult result = configure(url.get(), secure, body, length); result != HTTP_OK)
        return result;
    return perform();
}

HTTPResult HTTPHandler::configure(CURLU* url, bool secure, const char* body, std::size_t length)
{
    // The handle is reused across requests, so every option each request depends on is set again
    // here.
    CURL* curl = m_lease.handle;
    if (curl_easy_setopt(curl, CURLOPT_CURLU, url) != CURLE_OK ||
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK) {
        note("can't connect HTTP session");
        return HTTP_CONNECT_FAILED;
    }

    // Only Host, User-Agent, Accept and (for a POST) Content-Length go out: libcurl's own
    // Content-Type and Expect are switched off.
    curl_slist_free_all(m_pHeaders);
    m_pHeaders = nullptr;
    const bool post = m_method == Method::Post;
    for (const char* header :
         {post ? kPostAccept : kGetAccept, "Expect:", post ? "Content-Type:" : nullptr}) {
        if (!header)
            continue;
        // On failure, curl_slist_append returns null and leaves the list as it was, so m_pHeaders
        // changes only on success and the destructor still frees what was built.
        curl_slist* extended = curl_slist_append(m_pHeaders, header);
        if (!extended) {
            note("can't create our request");
            return HTTP_REQUEST_FAILED;
        }
        m_pHeaders = extended;
    }

    bool ok = curl_easy_setopt(curl, CURLOPT_HTTPHEADER, m_pHeaders) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    // libcurl writes its error text into m_szError, which as a member outlives the transfer.
    ok = ok && curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_szError) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HTTPHandler::onBody) == CURLE_OK;
    // onBody() gets this pointer back as its user argument.
    ok = ok && curl_easy_setopt(curl, CURLOPT_WRITEDATA, this) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    if (!m_options.caFile.empty()) {
        // The extra CA file replaces libcurl's bundle; the system's certificate folder stays in use.
        ok = ok && curl_easy_setopt(curl, CURLOPT_CAINFO, m_options.caFile.c_str()) == CURLE_OK;
        ok = ok && curl_easy_setopt(curl, CURLOPT_CAPATH, X509_get_default_cert_dir()) == CURLE_OK;
    }
    ok = ok &&
         curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long{m_options.connectTimeoutSeconds}) == CURLE_OK;
    // A transfer under 1 byte per second for stallTimeoutSeconds is aborted: with 30, after 30
    // seconds of near silence.
    ok = ok && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    ok =
        ok && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long{m_options.stallTimeoutSeconds}) == CURLE_OK;
    // An announced length over the limit makes libcurl fail with CURLE_FILESIZE_EXCEEDED, which
    // conclude() reports as HTTP_OUT_OF_MEMORY.
    ok = ok && curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t{kMaxBodySize}) == CURLE_OK;
    ok = ok && TransferCancellation::attach(curl);
    if (post) {
        ok = ok && curl_easy_setopt(curl, CURLOPT_POST, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(length)) == CURLE_OK;
        // A zero-length POST sends "" instead of the body pointer, which may then be null.
        ok = ok && curl_easy_setopt(curl, CURLOPT_POSTFIELDS, length ? body : "") == CURLE_OK;
        // The client-certificate callback is installed only for HTTPS POSTs, the only case
        // perform() retries.
        if (secure)
            ok = ok &&
                 curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &HTTPHandler::onSslContext) == CURLE_OK;
    } else {
        ok = ok && curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    }
    if (!ok) {
        note("can't create our request");
        return HTTP_REQUEST_FAILED;
    }
    return HTTP_OK;
}

HTTPResult HTTPHandler::perform()
{
    CURL* curl = m_lease.handle;
    if (TransferCancellation::cancelled()) {
        note("cancelled, the program is ending");
        return HTTP_SEND_FAILED;
    }
    for (int attempt = 1;; ++attempt) {
        // Every attempt starts from an empty buffer and cleared flags, so nothing from a failed
        // first attempt survives into the second.
        m_receiveBuffer.rewind();
        m_uContentLength = 0;
        m_bHeadersChecked = m_bTooLarge = m_bOutOfMemory = false;
        m_szError[0] = '\0';
        t_bClientCertificateRequested = false;

        const CURLcode code = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // The retry needs a transport failure with no HTTP status, the certificate flag set on
        // this thread, a POST, and the first attempt, so there are at most two attempts.
        const bool retry = code != CURLE_OK && status == 0 && t_bClientCertificateRequested &&
                           m_method == Method::Post && attempt == 1;
        if (!retry)
            return conclude(code);
        note("server requested client certificate, setting cert to null");
        // The client certificate and key are cleared before the second attempt.
        curl_easy_setopt(curl, CURLOPT_SSLCERT, static_cast<char*>(nullptr));
        curl_easy_setopt(curl, CURLOPT_SSLKEY, static_cast<char*>(nullptr));
    }
}

HTTPResult HTTPHandler::conclude(CURLcode code)
{
    CURL* curl = m_lease.handle;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // A transport failure before any status arrives counts as a send failure. Once a status has
    // arrived, a failure while reading the body is checked further down.
    if (status == 0 && code != CURLE_OK) {
        note("can't send: error code %d", static_cast<int>(code));
        if (m_szError[0])
            note("%s", m_szError);
        return HTTP_SEND_FAILED;
    }
    if (status == 0) {
        note("couldn't get status code");
        return HTTP_BAD_STATUS;
    }
    if (status != 200) {
        note("status code %ld, returning bad status", status);
        return HTTP_BAD_STATUS;
    }

    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // A GET needs an announced length, while a POST reply may come without one, and its length is
    // then recorded as 0.
    if (length < 0 && m_method == Method::Get)
        return HTTP_BAD_STATUS;
    // The size checks come before the transport code, so a transfer that onBody() stopped for size
    // reports HTTP_OUT_OF_MEMORY and not HTTP_READ_FAILED.
    if (length > curl_off_t{kMaxBodySize} || m_bTooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        note("reply larger than %zu bytes, refused", kMaxBodySize);
        return HTTP_OUT_OF_MEMORY;
    }
    m_uContentLength = length < 0 ? 0 : static_cast<std::uint32_t>(length);
    if (m_bOutOfMemory)
        return HTTP_OUT_OF_MEMORY;
    if (code != CURLE_OK) {
        note("trouble reading response from the server");
        if (m_szError[0])
            note("%s", m_szError);
        return HTTP_READ_FAILED;
    }
    return m_receiveBuffer.finish() ? HTTP_OK : HTTP_OUT_OF_MEMORY;
}

// Checked when the first body bytes arrive, so that a body that would be refused is not read.
bool HTTPHandler::headersAcceptable()
{
    long status = 0;
    curl_easy_getinfo(m_lease.handle, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curl_easy_getinfo(m_lease.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // Returning false here makes onBody() return 0, which aborts the transfer before any byte is
    // stored.
    if (status != 200 || (m_method == Method::Get && length < 0))
        return false;
    // A length over the limit is not reserved for. Its body is stopped by the size check in
    // onBody() or by libcurl's file-size limit.
    if (length >= 0 && length <= curl_off_t{kMaxBodySize} && !m_receiveBuffer.reserveFor(std::size_t(length)))
        m_bOutOfMemory = true;
    return !m_bOutOfMemory;
}

std::size_t HTTPHandler::onBody(char* bytes, std::size_t size, std::size_t count, void* user)
{
    auto* self = static_cast<HTTPHandler*>(user);
    const std::size_t total = size * count;
    if (!self->m_bHeadersChecked) {
        self->m_bHeadersChecked = true;
        if (!self->headersAcceptable())
            return 0;
    }
    // Subtracting from the limit avoids overflow. This relies on size() never exceeding
    // kMaxBodySize, which holds because every append first passes this check.
    if (total > kMaxBodySize - self->m_receiveBuffer.size()) {
        self->m_bTooLarge = true;
        // Returning fewer bytes than offered makes libcurl abort the transfer with a write error.
        return 0;
    }
    if (!self->m_receiveBuffer.append(bytes, total)) {
        self->m_bOutOfMemory = true;
        return 0;
    }
    return total;
}

CURLcode HTTPHandler::onSslContext(CURL*, void* sslContext, void*)
{
    SSL_CTX_set_client_cert_cb(static_cast<SSL_CTX*>(sslContext), &onClientCertificateRequest);
    return CURLE_OK;
}

// Only a POST speaks; a GET fails silently.
void HTTPHandler::note(const char* format, ...) const
{
    if (m_method != Method::Post)
        return;
    // The buffer holds libcurl's error text plus the format's own words, and longer text is
    // truncated by vsnprintf.
    char text[CURL_ERROR_SIZE + 128];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    debugLog("HTTPHandler::postURL: %s", text);
}
