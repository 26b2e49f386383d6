#pragma once

#include "service/AccountFile.h"
#include "service/catalogue/Catalogue.h"
#include "service/store/AccountStore.h"
#include "service/store/StationStore.h"

#include <optional>
#include <string>

namespace service {

// The account the demo signs in with: made at the first start with a random password, which is
// kept (0600) in the data folder so that every later start can print it again. It has six
// stations, one of them the listener's Medleycast station and one shared by another listener.
class DemoAccount
{
public:
    static constexpr const char* kEmail = "demo@velmara.example";

    static std::optional<AccountCredentials> ensure(const std::string& dataDir, AccountStore& accounts,
                                                    StationStore& stations, const Catalogue& catalogue,
                                                    std::string& error);

    // The demo's six stations, seeded from the catalogue; false when the database refused one.
    static bool addStations(std::int64_t accountId, StationStore& stations, const Catalogue& catalogue);
};

} // namespace service
