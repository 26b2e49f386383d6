#pragma once

#include "service/AccountFile.h"
#include "service/catalogue/Catalogue.h"
#include "service/store/AccountStore.h"
#include "service/store/StationStore.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace service {

// The listener's own account in the user's own service, made at the first start as the demo's is:
// <login name>@localhost, its password kept in <data>/own-account. Its stations follow the music:
// while the invented catalogue plays it gets the demo's set, and once a library catalogue comes in
// force the stations the service made are replaced by one of each of the library's six biggest
// artists. What they were made for is kept in <data>/own-stations, so the swap happens once, and
// stations the listener made in a library catalogue are never touched. Stations made from a library
// whose scan has not ended are made again from the whole library at its end, unless the listener
// changed them meanwhile.
class OwnAccount
{
public:
    static constexpr int kArtistStations = 6;

    OwnAccount(std::string dataDir, AccountStore& accounts, StationStore& stations);

    // Makes or finds the account and fits its stations to the catalogue in force at start, which a
    // scan is about to bring up to date.
    bool ensure(const Catalogue& inForce, std::string& error);

    // Called whenever a catalogue goes in force, from any thread; whole is false for a library
    // whose scan is still running.
    void fitStations(const Catalogue& catalogue, bool whole = true);

    const AccountCredentials& credentials() const { return m_credentials; }
    std::string filePath() const { return m_dataDir + "/own-account"; }

    // <name>@localhost, the name lowered and reduced to a-z, 0-9, '.', '_' and '-'.
    static std::string emailFor(const std::string& loginName);
    // The login name of the user the service runs as.
    static std::string loginName();

private:
    // What <data>/own-stations says: what the stations were made for and, for a library still
    // being scanned, which stations they were.
    struct Made
    {
        std::string kind;
        std::vector<std::int64_t> rows;
    };
    Made made() const;
    bool addLibraryStations(const Catalogue& catalogue);

    std::string m_dataDir;
    AccountStore& m_accounts;
    StationStore& m_stations;
    AccountCredentials m_credentials;
    std::int64_t m_id = 0;
    std::mutex m_mutex;
};

} // namespace service
