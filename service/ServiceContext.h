#pragma once

#include "service/AccountStore.h"
#include "service/AdLedger.h"
#include "service/CatalogueHolder.h"
#include "service/FaultInjector.h"
#include "service/MediaStore.h"
#include "service/MediaWarmer.h"
#include "service/Outbox.h"
#include "service/PartnerConfig.h"
#include "service/RequestLog.h"
#include "service/ServiceOptions.h"
#include "service/ServiceSwitches.h"
#include "service/StationStore.h"
#include "service/TokenRegistry.h"

#include <atomic>

namespace service {

class LibraryRescanner;

// Everything the request handlers share. Owned by ServiceMain, which outlives every request.
struct ServiceContext
{
    const ServiceOptions& options;
    const PartnerConfig& partner;
    const CatalogueHolder& catalogue;
    AccountStore& accounts;
    StationStore& stations;
    TokenRegistry& tokens;
    MediaStore& media;
    MediaWarmer& warmer;
    RequestLog& requestLog;
    FaultInjector& faults;
    ServiceSwitches& switches;
    AdLedger& adLedger;
    Outbox& outbox;
    std::atomic<int> httpPort{0};          // known once the plain listener is bound
    LibraryRescanner* rescanner = nullptr; // library mode only
};

} // namespace service
