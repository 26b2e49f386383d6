#include "service/ServiceMain.h"

#include "service/AdminApi.h"
#include "service/CertificateAuthority.h"
#include "service/DemoAccount.h"
#include "service/catalogue/ArtMaker.h"
#include "service/common/AccessLog.h"
#include "service/library/LibraryCatalogue.h"
#include "service/library/LibraryRescanner.h"
#include "service/library/LibraryWatcher.h"
#include "service/library/SongAnalyser.h"
#include "service/media/MediaRoutes.h"
#include "service/rpc/AuthMethods.h"
#include "service/rpc/FilterMethods.h"
#include "service/rpc/RpcEndpoint.h"
#include "service/rpc/ServiceCodes.h"
#include "service/rpc/StationMethods.h"
#include "service/rpc/TrackMethods.h"

#include <gst/gst.h>
#include <httplib.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

namespace service {

namespace {

int fail(const std::string& message)
{
    std::fprintf(stderr, "velmara-service: %s\n", message.c_str());
    return 1;
}

// How long a stop waits for requests in progress to finish.
constexpr std::chrono::seconds kStopWait{2};

// Signals are taken by sigwait on the main thread; every thread started later inherits the mask.
// SIGHUP asks for a library rescan.
sigset_t blockStopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return signals;
}

std::string refusalBody()
{
    return "{\"code\":" + std::to_string(kCodeMalformedBody) + ",\"stat\":\"fail\"}";
}

void configure(httplib::Server& server, int threads)
{
    server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    server.set_keep_alive_max_count(100);
    // An idle kept-alive connection holds a worker, and a stop waits for every worker: a short idle
    // limit keeps shutdown prompt while a client's back-to-back calls still share a connection.
    server.set_keep_alive_timeout(1);
    // httplib writes the head and the body of an answer separately; without this, Nagle's
    // algorithm and the peer's delayed acknowledgement hold every answer back for about 40 ms.
    server.set_tcp_nodelay(true);
    server.set_read_timeout(10);
    server.set_write_timeout(10);
    // No request the service understands comes near this; larger ones are refused unread.
    server.set_payload_max_length(1 << 20);
    server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        AccessLog::begin();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        AccessLog::write(request, response);
    });
    // httplib answers some requests itself (too large, unreadable); on the JSON-RPC paths those
    // become refusals like any other, so clients never see an error page there.
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request& request, httplib::Response& response) {
            if (request.path.rfind("/services/", 0) != 0)
                return httplib::Server::HandlerResponse::Unhandled;
            response.status = 200;
            response.set_content(refusalBody(), "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler(
        [](const httplib::Request& request, httplib::Response& response, std::exception_ptr) {
            if (request.path.rfind("/services/", 0) == 0) {
                response.status = 200;
                response.set_content(refusalBody(), "application/json");
            } else {
                response.status = 500;
            }
        });
}

int bindListener(httplib::Server& server, const std::string& address, int port)
{
    if (port == 0)
        return server.bind_to_any_port(address);
    return server.bind_to_port(address, port) ? port : -1;
}

bool waitUntilRunning(const httplib::Server& a, const httplib::Server& b)
{
    for (int i = 0; i < 1000; ++i) {
        if (a.is_running() && b.is_running())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace

int ServiceMain::run(const std::vector<std::string>& args)
{
    const sigset_t stopSignals = blockStopSignals();
    std::string error;
    const auto options = ServiceOptions::parse(args, error);
    if (!options) {
        std::fprintf(stderr, "velmara-service: %s\n%s", error.c_str(), ServiceOptions::usage().c_str());
        return 2;
    }
    if (options->showHelp) {
        std::fputs(ServiceOptions::usage().c_str(), stdout);
        return 0;
    }
    umask(077);
    std::error_code ec;
    std::filesystem::create_directories(options->dataDir, ec);
    if (!std::filesystem::is_directory(options->dataDir))
        return fail("cannot create " + options->dataDir);
    const auto partner = PartnerConfig::load(options->partnerConfPath, error);
    if (!partner)
        return fail(error);
    gst_init(nullptr, nullptr);

    auto database = Database::open(options->dataDir + "/velmara.db", error);
    if (!database)
        return fail(error);
    AccountStore accounts(*database);
    StationStore stations(*database);
    error.clear();
    CatalogueHolder catalogue(options->libraries.empty()
                                  ? Catalogue::loadOrCreate(*database)
                                  : LibraryCatalogue::load(*options, *database, error));
    if (!error.empty())
        return fail(error);
    if (!accounts.ready() || !stations.ready() || catalogue.current()->songs().empty())
        return fail("cannot set up the database in " + options->dataDir);
    TokenRegistry tokens(std::chrono::seconds(options->tokenTtlSeconds));
    MediaStore media(options->dataDir + "/media", catalogue, options->trackSeconds);
    MediaWarmer warmer(media, options->prefetchMedia);
    RequestLog requestLog;
    FaultInjector faults;
    ServiceSwitches switches;
    AdLedger adLedger;
    Outbox outbox;
    ServiceContext context{*options, *partner,   catalogue, accounts, stations, tokens, media,
                           warmer,   requestLog, faults,    switches, adLedger, outbox};

    const auto tls = CertificateAuthority::ensure(options->dataDir + "/tls", options->bindAddress, error);
    if (!tls)
        return fail(error);
    const auto demo = DemoAccount::ensure(options->dataDir, accounts, stations, *catalogue.current(), error);
    if (!demo)
        return fail(error);

    RpcMethodTable methods;
    AuthMethods authMethods(context);
    StationMethods stationMethods(context);
    TrackMethods trackMethods(context);
    FilterMethods filterMethods(context);
    authMethods.registerIn(methods);
    stationMethods.registerIn(methods);
    trackMethods.registerIn(methods);
    filterMethods.registerIn(methods);
    const RpcEndpoint endpoint(context, methods);
    std::unique_ptr<SongAnalyser> analyser;
    std::unique_ptr<LibraryRescanner> rescanner;
    std::unique_ptr<LibraryWatcher> watcher;
    if (!options->libraries.empty()) {
        if (options->analysisThreads > 0)
            analyser = std::make_unique<SongAnalyser>(*database, catalogue, options->analysisThreads);
        RescanHooks hooks;
        hooks.afterScan = [&analyser] {
            if (analyser)
                analyser->request();
        };
        rescanner = std::make_unique<LibraryRescanner>(*options, *database, catalogue, std::move(hooks));
        context.rescanner = rescanner.get();
        if (options->libraryWatch)
            watcher =
                std::make_unique<LibraryWatcher>(options->libraries, [&rescanner] { rescanner->request(); });
    }
    MediaRoutes mediaRoutes({catalogue, media, adLedger, faults, context.httpPort});
    AdminApi admin(context);

    httplib::Server http;
    httplib::SSLServer https(tls->serverCertificate.c_str(), tls->serverKey.c_str());
    if (!https.is_valid())
        return fail("cannot load the TLS certificate from " + tls->serverCertificate);
    for (const auto& [server, scheme] : {std::pair<httplib::Server*, Scheme>{&http, Scheme::Http},
                                         std::pair<httplib::Server*, Scheme>{&https, Scheme::Https}}) {
        configure(*server, options->threads);
        for (const char* path : {"/services/json/", "/services/ajax/"}) {
            const auto handler = [&endpoint, scheme = scheme](const httplib::Request& request,
                                                              httplib::Response& response) {
                endpoint.handle(request, response, scheme);
            };
            server->Post(path, handler);
            server->Get(path, handler);
        }
        mediaRoutes.registerIn(*server);
    }
    admin.registerIn(http);

    const int httpPort = bindListener(http, options->bindAddress, options->httpPort);
    const int httpsPort = bindListener(https, options->bindAddress, options->httpsPort);
    if (httpPort <= 0 || httpsPort <= 0)
        return fail("cannot listen on " + options->bindAddress);
    context.httpPort = httpPort;

    std::thread httpThread([&http] { http.listen_after_bind(); });
    std::thread httpsThread([&https] { https.listen_after_bind(); });
    if (waitUntilRunning(http, https)) {
        std::printf("ready http=%d https=%d ca=%s demo=%s password=%s\n", httpPort, httpsPort,
                    std::filesystem::absolute(tls->caCertificate).c_str(), demo->email.c_str(),
                    demo->password.c_str());
        std::fflush(stdout);
        int signal = 0;
        while (sigwait(&stopSignals, &signal) == 0 && signal == SIGHUP) {
            if (rescanner)
                rescanner->request();
            else
                std::fprintf(stderr, "velmara-service: SIGHUP ignored: no library to rescan\n");
        }
        std::fprintf(stderr, "velmara-service: stopping on signal %d\n", signal);
    } else {
        std::fprintf(stderr, "velmara-service: the listeners did not start\n");
    }
    // A stop waits for every worker, and a client in the middle of sending a request holds one for as
    // long as it keeps sending: the wait is bounded, and whatever still runs after it is cut off. What
    // the service keeps is written in whole SQLite transactions, so nothing is left half-written.
    std::promise<void> listenersDone;
    std::future<void> listenersStopped = listenersDone.get_future();
    std::thread stopper([&] {
        http.stop();
        https.stop();
        httpThread.join();
        httpsThread.join();
        listenersDone.set_value();
    });
    if (listenersStopped.wait_for(kStopWait) == std::future_status::timeout) {
        std::fprintf(stderr, "velmara-service: connections still open after the stop, cut off\n");
        std::fflush(nullptr);
        std::_Exit(0);
    }
    stopper.join();
    watcher.reset();
    rescanner.reset();
    analyser.reset();
    warmer.stop();
    ArtMaker::releaseCaches();
    return 0;
}

} // namespace service
