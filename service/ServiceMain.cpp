#include "service/ServiceMain.h"

#include "service/AdminApi.h"
#include "service/CertificateAuthority.h"
#include "service/DemoAccount.h"
#include "service/InstanceLock.h"
#include "service/OwnAccount.h"
#include "service/OwnStatus.h"
#include "service/ServiceDescription.h"
#include "service/catalogue/ArtMaker.h"
#include "service/common/AccessLog.h"
#include "service/common/IdleWatch.h"
#include "service/common/UserSetup.h"
#include "service/library/LibraryCatalogue.h"
#include "service/library/LibraryIndex.h"
#include "service/library/LibraryRescanner.h"
#include "service/library/LibraryScanner.h"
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

#include <algorithm>
#include <cerrno>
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

void configure(httplib::Server& server, int threads, IdleWatch& idle)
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
    server.set_pre_routing_handler([&idle](const httplib::Request&, httplib::Response&) {
        AccessLog::begin();
        idle.touch();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // A request counts as activity when it comes and again when its answer is done, so that a long
    // download is not taken for idleness.
    server.set_logger([&idle](const httplib::Request& request, const httplib::Response& response) {
        idle.touch();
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

// The catalogue in force at start. The user's own service starts before its first scan: it plays
// what the index held at the last stop, or the invented catalogue while there is none. Library mode
// scans first and plays nothing but the library.
Catalogue firstCatalogue(const ServiceOptions& options, Database& database, std::string& error)
{
    if (options.libraries.empty())
        return Catalogue::loadOrCreate(database);
    if (!options.user)
        return LibraryCatalogue::load(options, database, error);
    LibraryIndex index(database);
    if (!index.ready()) {
        error = "cannot keep the library index in " + options.dataDir;
        return {};
    }
    Catalogue library = index.catalogue(options.libraryAds);
    return library.songs().empty() ? Catalogue::loadOrCreate(database) : std::move(library);
}

void logUnusableFolders(const std::vector<std::string>& folders)
{
    for (const std::string& folder : folders) {
        const FolderState state = LibraryScanner::stateOf(folder);
        if (state != FolderState::Ok)
            std::fprintf(stderr, "velmara-service: music folder %s %s\n", folder.c_str(),
                         state == FolderState::Missing ? "is missing" : "cannot be read");
    }
}

// Waits for SIGTERM or SIGINT, rescanning on SIGHUP; with an idle limit, also ends once idle()
// says so. Returns the signal, or 0 for an idle end.
template <typename Idle>
int waitForStop(const sigset_t& signals, const IdleWatch& watch, LibraryRescanner* rescanner, Idle&& idle)
{
    // Looked at often enough to end within a tenth of the limit, and no more than every 10 s.
    const auto every = std::clamp<IdleWatch::Clock::duration>(
        watch.limit() / 10, std::chrono::milliseconds(100), std::chrono::seconds(10));
    const timespec wait{
        static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(every).count()),
        static_cast<long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(every % std::chrono::seconds(1)).count())};
    for (;;) {
        int signal = 0;
        if (watch.limit().count() > 0) {
            signal = sigtimedwait(&signals, nullptr, &wait);
            if (signal < 0) {
                if (errno == EAGAIN && idle())
                    return 0;
                continue;
            }
        } else if (sigwait(&signals, &signal) != 0) {
            return SIGTERM;
        }
        if (signal != SIGHUP)
            return signal;
        if (rescanner)
            rescanner->request();
        else
            std::fprintf(stderr, "velmara-service: SIGHUP ignored: no library to rescan\n");
    }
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
    auto options = ServiceOptions::parse(args, error);
    if (!options) {
        std::fprintf(stderr, "velmara-service: %s\n%s", error.c_str(), ServiceOptions::usage().c_str());
        return 2;
    }
    if (options->showHelp) {
        std::fputs(ServiceOptions::usage().c_str(), stdout);
        return 0;
    }
    const UserFolders userFolders = UserFolders::ofProcess();
    if (options->user && !UserSetup::complete(*options, userFolders, error)) {
        std::fprintf(stderr, "velmara-service: %s\n", error.c_str());
        return 2;
    }
    umask(077);
    std::error_code ec;
    std::filesystem::create_directories(options->dataDir, ec);
    if (!std::filesystem::is_directory(options->dataDir))
        return fail("cannot create " + options->dataDir);
    InstanceLock instanceLock;
    std::optional<ServiceDescription> description;
    if (options->user) {
        switch (instanceLock.take(options->dataDir + "/service.lock", error)) {
        case InstanceLock::Outcome::Taken:
            break;
        case InstanceLock::Outcome::HeldElsewhere:
            std::fprintf(stderr, "velmara-service: already running for this user\n");
            return 0;
        case InstanceLock::Outcome::Failed:
            return fail(error);
        }
        description.emplace(UserSetup::descriptionPath(userFolders));
        if (!description->prepareFolder(error))
            return fail(error);
    }
    const auto partner = PartnerConfig::load(options->partnerConfPath, error);
    if (!partner)
        return fail(error);
    gst_init(nullptr, nullptr);

    auto database = Database::open(options->dataDir + "/velmara.db", error);
    if (!database)
        return fail(error);
    AccountStore accounts(*database);
    StationStore stations(*database);
    logUnusableFolders(options->libraries);
    error.clear();
    CatalogueHolder catalogue(firstCatalogue(*options, *database, error));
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
    // The user's own service signs its listener in with an account of their own; every other start
    // has the demo's.
    std::optional<AccountCredentials> demo;
    OwnAccount own(options->dataDir, accounts, stations);
    if (options->user) {
        if (!own.ensure(*catalogue.current(), error))
            return fail(error);
    } else if (!(demo = DemoAccount::ensure(options->dataDir, accounts, stations, *catalogue.current(),
                                            error))) {
        return fail(error);
    }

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
        hooks.fileRead = [&switches] { switches.waitWhileScansHeld(); };
        if (options->user) {
            hooks.inForce = [&own](const Catalogue& inForce, bool whole) { own.fitStations(inForce, whole); };
            hooks.whenEmpty = [&database] { return Catalogue::loadOrCreate(*database); };
            hooks.firstBatchInForce = true;
        }
        rescanner = std::make_unique<LibraryRescanner>(*options, *database, catalogue, std::move(hooks));
        context.rescanner = rescanner.get();
        // The user's own service answers at once and scans in the background.
        if (options->user)
            rescanner->request();
        if (options->libraryWatch)
            watcher =
                std::make_unique<LibraryWatcher>(options->libraries, [&rescanner] { rescanner->request(); });
    }
    MediaRoutes mediaRoutes({catalogue, media, adLedger, faults, context.httpPort});
    AdminApi admin(context);
    std::optional<OwnStatus> ownStatus;
    if (options->user)
        ownStatus.emplace(catalogue, *rescanner, analyser.get(), options->libraries);
    IdleWatch idle(std::chrono::duration_cast<IdleWatch::Clock::duration>(
        std::chrono::duration<double, std::ratio<60>>(options->idleExitMinutes)));

    httplib::Server http;
    httplib::SSLServer https(tls->serverCertificate.c_str(), tls->serverKey.c_str());
    if (!https.is_valid())
        return fail("cannot load the TLS certificate from " + tls->serverCertificate);
    for (const auto& [server, scheme] : {std::pair<httplib::Server*, Scheme>{&http, Scheme::Http},
                                         std::pair<httplib::Server*, Scheme>{&https, Scheme::Https}}) {
        configure(*server, options->threads, idle);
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
    if (ownStatus)
        ownStatus->registerIn(http);

    const int httpPort = bindListener(http, options->bindAddress, options->httpPort);
    const int httpsPort = bindListener(https, options->bindAddress, options->httpsPort);
    if (httpPort <= 0 || httpsPort <= 0)
        return fail("cannot listen on " + options->bindAddress);
    context.httpPort = httpPort;

    int status = 0;
    std::thread httpThread([&http] { http.listen_after_bind(); });
    std::thread httpsThread([&https] { https.listen_after_bind(); });
    const std::string caFile = std::filesystem::absolute(tls->caCertificate).string();
    if (!waitUntilRunning(http, https)) {
        std::fprintf(stderr, "velmara-service: the listeners did not start\n");
    } else if (description && !description->write({getpid(), httpPort, httpsPort, caFile,
                                                   std::filesystem::absolute(own.filePath()).string()},
                                                  error)) {
        std::fprintf(stderr, "velmara-service: %s: the client cannot find this service, stopping\n",
                     error.c_str());
        status = 1;
    } else {
        if (options->user)
            std::printf("ready http=%d https=%d ca=%s account=%s\n", httpPort, httpsPort, caFile.c_str(),
                        std::filesystem::absolute(own.filePath()).c_str());
        else
            std::printf("ready http=%d https=%d ca=%s demo=%s password=%s\n", httpPort, httpsPort,
                        caFile.c_str(), demo->email.c_str(), demo->password.c_str());
        std::fflush(stdout);
        const int signal = waitForStop(stopSignals, idle, rescanner.get(), [&] {
            return idle.idle((rescanner && rescanner->busy()) || (analyser && analyser->busy()));
        });
        if (signal == 0)
            std::fprintf(stderr, "velmara-service: idle for %g minutes, stopping\n",
                         options->idleExitMinutes);
        else
            std::fprintf(stderr, "velmara-service: stopping on signal %d\n", signal);
    }
    if (description)
        description->removeIfOf(getpid());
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
        std::_Exit(status);
    }
    stopper.join();
    // A scan held by the admin interface would keep the rescanner from ending.
    switches.holdScans(false);
    watcher.reset();
    rescanner.reset();
    analyser.reset();
    warmer.stop();
    ArtMaker::releaseCaches();
    return status;
}

} // namespace service
