/*
 * Makes the demo sign-in account once and gives back its credentials on every start. ensure hands
 * a fixed profile to AccountFile, which reuses or creates the account recorded under the data
 * folder. Stations are added only when the account was just made. If adding them fails, the
 * account is removed so that the next start makes both again.
 */
#include "service/DemoAccount.h"

#include "service/rpc/StationNames.h"

namespace service {

std::optional<AccountCredentials> DemoAccount::ensure(const std::string& dataDir, AccountStore& accounts,
                                                      StationStore& stations, const Catalogue& catalogue,
                                                      std::string& error)
{
    NewAccount profile;
    profile.username = kEmail;
    profile.gender = "female";
    profile.birthYear = 1990;
    profile.zipCode = "94110";
    profile.countryCode = "US";
    const auto kept = AccountFile::ensure(dataDir + "/demo-account", profile, accounts, error);
    if (!kept)
        return std::nullopt;
    if (kept->made && !addStations(kept->id, stations, catalogue)) {
        // Made again, whole, at the next start.
        accounts.remove(kept->id);
        error = "cannot create the demo account's stations";
        return std::nullopt;
    }
    return kept->credentials;
}

bool DemoAccount::addStations(std::int64_t accountId, StationStore& stations, const Catalogue& catalogue)
{
    // Indexes wrap around the artist count; for example, with 5 artists, index 7 picks artist 2.
    const auto artistStation = [&](std::size_t index, bool shared) {
        const Artist& artist = catalogue.artists().at(index % catalogue.artists().size());
        const std::string name = StationNames::forArtist(artist.name);
        return stations
            .create(accountId, shared ? name + " (shared)" : name, SeedKind::Artist, artist.id, shared)
            .has_value();
    };
    // Indexes wrap around the song count; for example, with 30 songs, index 36 picks song 6.
    const auto songStation = [&](std::size_t index) {
        const Song& song = catalogue.songs().at(index % catalogue.songs().size());
        return stations.create(accountId, StationNames::forSong(song.name), SeedKind::Song, song.id, false)
            .has_value();
    };
    // The && chain stops at the first station the store refuses. The Medleycast station has no
    // seed, so it is given id 0.
    return stations.create(accountId, StationNames::kMedleycast, SeedKind::Medleycast, 0, false)
               .has_value() &&
           artistStation(0, false) && songStation(12) && artistStation(7, false) && songStation(36) &&
           artistStation(9, true);
}

} // namespace service
