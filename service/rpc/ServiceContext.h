#pragma once

#include "service/catalogue/CatalogueHolder.h"
#include "service/common/FaultInjector.h"
#include "service/common/RequestLog.h"
#include "service/common/ServiceOptions.h"
#include "service/common/ServiceSwitches.h"
#include "service/media/MediaStore.h"
#include "service/media/MediaWarmer.h"
#include "service/rpc/PartnerConfig.h"
#include "service/rpc/TokenRegistry.h"
#include "service/store/AccountStore.h"
#include "service/store/AdLedger.h"
#include "service/store/Outbox.h"
#include "service/store/StationStore.h"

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
