#include "service/DemoAccount.h"

#include "service/common/SecureRandom.h"
#include "service/rpc/StationNames.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

namespace service {

namespace {

std::optional<std::string> readPassword(const std::string& path)
{
    std::ifstream in(path);
    std::string email, password;
    if (!std::getline(in, email) || !std::getline(in, password) || email != DemoAccount::kEmail ||
        password.empty())
        return std::nullopt;
    return password;
}

bool writePassword(const std::string& path, const std::string& password)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string text = std::string(DemoAccount::kEmail) + "\n" + password + "\n";
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

} // namespace

std::optional<DemoCredentials> DemoAccount::ensure(const std::string& dataDir, AccountStore& accounts,
                                                   StationStore& stations, const Catalogue& catalogue,
                                                   std::string& error)
{
    const std::string path = dataDir + "/demo-account";
    const auto existing = accounts.findByUsername(kEmail);
    if (existing) {
        if (const auto password = readPassword(path))
            return DemoCredentials{kEmail, *password};
    }

    const std::string password = secure_random::alphanumeric(12);
    if (!writePassword(path, password)) {
        error = "cannot write " + path;
        return std::nullopt;
    }
    if (existing) {
        // The password file was lost; the account keeps its stations and gets a new password.
        if (!accounts.setPassword(existing->id, PasswordHasher::hash(password))) {
            error = "cannot store the demo account's new password";
            return std::nullopt;
        }
        return DemoCredentials{kEmail, password};
    }
    NewAccount account;
    account.username = kEmail;
    account.password = PasswordHasher::hash(password);
    account.gender = "female";
    account.birthYear = 1990;
    account.zipCode = "94110";
    account.countryCode = "US";
    std::int64_t id = 0;
    if (accounts.create(account, id) != Write::Done) {
        error = "cannot create the demo account";
        return std::nullopt;
    }
    if (!addStations(id, stations, catalogue)) {
        // Made again, whole, at the next start.
        accounts.remove(id);
        error = "cannot create the demo account's stations";
        return std::nullopt;
    }
    return DemoCredentials{kEmail, password};
}

bool DemoAccount::addStations(std::int64_t accountId, StationStore& stations, const Catalogue& catalogue)
{
    const auto artistStation = [&](std::size_t index, bool shared) {
        const Artist& artist = catalogue.artists().at(index % catalogue.artists().size());
        const std::string name = StationNames::forArtist(artist.name);
        return stations
            .create(accountId, shared ? name + " (shared)" : name, SeedKind::Artist, artist.id, shared)
            .has_value();
    };
    const auto songStation = [&](std::size_t index) {
        const Song& song = catalogue.songs().at(index % catalogue.songs().size());
        return stations.create(accountId, StationNames::forSong(song.name), SeedKind::Song, song.id, false)
            .has_value();
    };
    return stations.create(accountId, StationNames::kMedleycast, SeedKind::Medleycast, 0, false)
               .has_value() &&
           artistStation(0, false) && songStation(12) && artistStation(7, false) && songStation(36) &&
           artistStation(9, true);
}

} // namespace service
