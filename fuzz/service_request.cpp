// A request of any content at the service's JSON-RPC door, handled in-process over an in-memory
// database. The input is a byte that picks the method, a byte of switches (bit 0: encipher the body
// as a client would, bit 1: sent as GET, bit 2: over the other scheme), then the body, in which
// "@P" and "@U" stand for a valid partner and user token so that the method bodies are reached.
#include "base/BuildPaths.h"
#include "protocol/PayloadCodec.h"
#include "service/DemoAccount.h"
#include "service/catalogue/CatalogueHolder.h"
#include "service/rpc/AuthMethods.h"
#include "service/rpc/FilterMethods.h"
#include "service/rpc/RpcEndpoint.h"
#include "service/rpc/StationMethods.h"
#include "service/rpc/TrackMethods.h"
#include "service/store/Database.h"
#include "tests/support/TempFolder.h"

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace service;

// Everything ServiceMain sets up, minus the listeners, the media and the TLS.
struct InProcessService
{
    TempFolder folder;
    ServiceOptions options;
    PartnerConfig partner;
    std::unique_ptr<Database> database;
    std::unique_ptr<AccountStore> accounts;
    std::unique_ptr<StationStore> stations;
    std::unique_ptr<CatalogueHolder> catalogue;
    TokenRegistry tokens{std::chrono::seconds(3600)};
    std::unique_ptr<MediaStore> media;
    std::unique_ptr<MediaWarmer> warmer;
    RequestLog requestLog;
    FaultInjector faults;
    ServiceSwitches switches;
    AdLedger adLedger;
    Outbox outbox;
    // The context, the method objects and the endpoint are declared after the members they are
    // built from, so they are destroyed before them; a new member belongs after anything it is
    // built from.
    std::unique_ptr<ServiceContext> context;
    RpcMethodTable methods;
    std::unique_ptr<AuthMethods> authMethods;
    std::unique_ptr<StationMethods> stationMethods;
    std::unique_ptr<TrackMethods> trackMethods;
    std::unique_ptr<FilterMethods> filterMethods;
    std::unique_ptr<RpcEndpoint> endpoint;
    // The registered method names; the first input byte picks one by index.
    std::vector<std::string> names;
    std::string partnerToken;
    std::string userToken;

    // Each step needs the ones before it: the stores need the database, the media store the
    // catalogue, the method objects the context, and the names and endpoint the filled table. Any
    // failure aborts, since no input could be handled without the service.
    InProcessService()
    {
        std::string error;
        options.dataDir = folder.path().string();
        options.prefetchMedia = false;
        const auto loaded = PartnerConfig::load(buildResourceDir() + "/partner.conf", error);
        database = Database::open(":memory:", error);
        if (!loaded || !database)
            std::abort();
        partner = *loaded;
        accounts = std::make_unique<AccountStore>(*database);
        stations = std::make_unique<StationStore>(*database);
        catalogue = std::make_unique<CatalogueHolder>(Catalogue::loadOrCreate(*database));
        media = std::make_unique<MediaStore>(options.dataDir + "/media", *catalogue, options.trackSeconds);
        warmer = std::make_unique<MediaWarmer>(*media, false);
        context.reset(new ServiceContext{options, partner, *catalogue, *accounts, *stations, tokens, *media,
                                         *warmer, requestLog, faults, switches, adLedger, outbox});
        // Creates the demo listener whose id the user token below is issued for.
        if (!DemoAccount::ensure(options.dataDir, *accounts, *stations, *catalogue->current(), error))
            std::abort();
        authMethods = std::make_unique<AuthMethods>(*context);
        stationMethods = std::make_unique<StationMethods>(*context);
        trackMethods = std::make_unique<TrackMethods>(*context);
        filterMethods = std::make_unique<FilterMethods>(*context);
        authMethods->registerIn(methods);
        stationMethods->registerIn(methods);
        trackMethods->registerIn(methods);
        filterMethods->registerIn(methods);
        endpoint = std::make_unique<RpcEndpoint>(*context, methods);
        names = methods.names();
        // Issued once for the process; the body's "@P" and "@U" markers are replaced with these.
        partnerToken = tokens.issue({TokenKind::Partner, 0});
        userToken = tokens.issue({TokenKind::User, accounts->findByUsername(DemoAccount::kEmail)->id});
    }
};

// The search resumes after the inserted text, so a replacement containing from is not scanned
// again: "@P@P" with token T gives "TT".
void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The method byte and the switch byte must both be present.
    if (size < 2)
        return 0;
    // Built on the first input and kept for the whole process, so state that requests change
    // carries over to later inputs.
    static InProcessService service;
    // With 12 names, a first byte of 30 picks names[6].
    const std::string& method = service.names[data[0] % service.names.size()];
    const std::uint8_t switches = data[1];
    std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);
    replaceAll(body, "@P", service.partnerToken);
    replaceAll(body, "@U", service.userToken);

    httplib::Request request;
    request.method = (switches & 2) ? "GET" : "POST";
    request.params.emplace("method", method);
    request.local_addr = "127.0.0.1";
    // An empty body is sent as it is even when bit 0 asks for enciphering.
    request.body =
        (switches & 1) && !body.empty() ? encipherPayloadHex(body, service.partner.requestKey) : body;
    // The method is one of the table's own names, so find is expected to succeed; bit 2 then swaps
    // the method's own scheme for the other one.
    Scheme scheme = service.methods.find(method)->scheme;
    if (switches & 4)
        scheme = scheme == Scheme::Http ? Scheme::Https : Scheme::Http;
    httplib::Response response;
    service.endpoint->handle(request, response, scheme);
    // Every input, refused ones included, must get status 200 and a body; anything else stops the
    // run as a crash.
    if (response.status != 200 || response.body.empty())
        __builtin_trap();
    return 0;
}
