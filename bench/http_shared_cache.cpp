// Sequential service calls to a loopback HTTPS server, each through its own HTTPHandler, with and
// without the handlers' shared connection and TLS session caches. One repetition is one call, so the
// median aggregate is the median time per call. Counters: full TLS handshakes and resumed sessions per
// call, as the server counted them.
#include "base/Settings.h"
#include "protocol/HTTPHandler.h"
#include "protocol/HTTPSharedCache.h"
#include "tests/integration/LoopbackServer.h"
#include "tests/integration/TestCertificates.h"

#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr const char* kReply = R"({"stat":"ok","result":{"stations":[]}})";

// Two servers with one certificate: one keeps connections alive as cpp-httplib does by default (five
// requests each), one closes every connection, so only the TLS session cache can help.
struct Servers
{
    TestCertificates certificates;
    TestCertificates::Issued issued = certificates.issueServer("server");
    LoopbackServer keepAlive{issued.certFile, issued.keyFile};
    LoopbackServer closing{issued.certFile, issued.keyFile};
    Settings settings;

    Servers()
    {
        settings.caFile = certificates.caFile();
        for (LoopbackServer* server : {&keepAlive, &closing}) {
            server->server().Post("/services/json/",
                                  [](const httplib::Request&, httplib::Response& response) {
                                      response.set_content(kReply, "application/json");
                                  });
        }
        keepAlive.server().set_keep_alive_timeout(5);
        closing.server().set_keep_alive_max_count(1);
        keepAlive.start();
        closing.start();
    }
};

Servers& servers()
{
    static Servers* instance = new Servers();
    return *instance;
}

void postThroughOwnHandler(benchmark::State& state, bool shared, bool closingServer)
{
    Servers& all = servers();
    LoopbackServer& server = closingServer ? all.closing : all.keepAlive;
    const std::string url = server.url("/services/json/?method=user.getStationList");
    const std::string body(512, 'a');
    HTTPSharedCache::setEnabled(shared);

    SSL_CTX* context = server.sslContext();
    const long handshakesBefore = SSL_CTX_sess_accept(context);
    const long resumedBefore = SSL_CTX_sess_hits(context);
    for (auto _ : state) {
        HTTPHandler handler(all.settings);
        if (handler.init() != HTTP_OK || handler.postURL(url, body.data(), body.size()) != HTTP_OK) {
            state.SkipWithError("the exchange failed");
            break;
        }
        benchmark::DoNotOptimize(handler.receiveBuffer());
    }
    const long resumed = SSL_CTX_sess_hits(context) - resumedBefore;
    state.counters["handshakes"] =
        benchmark::Counter(double(SSL_CTX_sess_accept(context) - handshakesBefore - resumed),
                           benchmark::Counter::kAvgIterations);
    state.counters["resumed"] = benchmark::Counter(double(resumed), benchmark::Counter::kAvgIterations);
    HTTPSharedCache::setEnabled(true);
}

void configure(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Iterations(1)->Repetitions(100)->ReportAggregatesOnly(true)->UseRealTime()->Unit(
        benchmark::kMicrosecond);
}

} // namespace

BENCHMARK_CAPTURE(postThroughOwnHandler, unshared, false, false)->Apply(configure);
BENCHMARK_CAPTURE(postThroughOwnHandler, shared, true, false)->Apply(configure);
BENCHMARK_CAPTURE(postThroughOwnHandler, unshared_server_closes, false, true)->Apply(configure);
BENCHMARK_CAPTURE(postThroughOwnHandler, shared_server_closes, true, true)->Apply(configure);

BENCHMARK_MAIN();
