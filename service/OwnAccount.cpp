#include "service/OwnAccount.h"

#include "service/DemoAccount.h"
#include "service/common/PrivateFile.h"
#include "service/rpc/StationNames.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

namespace service {

namespace {

constexpr const char* kMadeForInvented = "invented";
constexpr const char* kMadeForLibrary = "library";
constexpr const char* kMadeForPartOfLibrary = "library-partial";

std::vector<std::int64_t> rowsOf(const std::vector<Station>& stations)
{
    std::vector<std::int64_t> rows;
    for (const Station& station : stations)
        rows.push_back(station.rowId);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The artists with the most songs, most first; ties go by name so every start agrees.
std::vector<const Artist*> biggestArtists(const Catalogue& catalogue, std::size_t count)
{
    std::map<int, int> songsOf;
    for (const Song& song : catalogue.songs())
        ++songsOf[song.artistId];
    std::vector<const Artist*> artists;
    for (const auto& [id, songs] : songsOf)
        if (const Artist* artist = catalogue.artist(id))
            artists.push_back(artist);
    std::sort(artists.begin(), artists.end(), [&](const Artist* a, const Artist* b) {
        if (songsOf[a->id] != songsOf[b->id])
            return songsOf[a->id] > songsOf[b->id];
        return a->name < b->name;
    });
    if (artists.size() > count)
        artists.resize(count);
    return artists;
}

} // namespace

OwnAccount::OwnAccount(std::string dataDir, AccountStore& accounts, StationStore& stations)
    : m_dataDir(std::move(dataDir)), m_accounts(accounts), m_stations(stations)
{
}

std::string OwnAccount::emailFor(const std::string& loginName)
{
    std::string name;
    for (char c : loginName) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')
            name.push_back(c);
    }
    return (name.empty() ? std::string("listener") : name) + "@localhost";
}

std::string OwnAccount::loginName()
{
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_name ? entry->pw_name : "";
}

bool OwnAccount::ensure(const Catalogue& inForce, std::string& error)
{
    NewAccount profile;
    profile.username = emailFor(loginName());
    const auto kept = AccountFile::ensure(filePath(), profile, m_accounts, error);
    if (!kept)
        return false;
    m_credentials = kept->credentials;
    m_id = kept->id;
    fitStations(inForce, false);
    return true;
}

OwnAccount::Made OwnAccount::made() const
{
    std::ifstream in(m_dataDir + "/own-stations");
    Made made;
    in >> made.kind;
    for (std::int64_t row = 0; in >> row;)
        made.rows.push_back(row);
    std::sort(made.rows.begin(), made.rows.end());
    return made;
}

bool OwnAccount::addLibraryStations(const Catalogue& catalogue)
{
    const auto artists = biggestArtists(catalogue, kArtistStations);
    // The list shows the newest first: the biggest artist is made last, to stand at the top.
    for (auto artist = artists.rbegin(); artist != artists.rend(); ++artist)
        if (!m_stations.create(m_id, StationNames::forArtist((*artist)->name), SeedKind::Artist,
                               (*artist)->id, false))
            return false;
    return true;
}

void OwnAccount::fitStations(const Catalogue& catalogue, bool whole)
{
    const std::lock_guard lock(m_mutex);
    if (m_id == 0 || catalogue.artists().empty())
        return;
    const std::vector<Station> stations = m_stations.list(m_id);
    const Made made = this->made();
    std::string kind;
    bool done = false;
    if (catalogue.isLibrary()) {
        // The invented catalogue's stations seed on its own ids, which mean nothing in a library;
        // stations made from part of a library give way to the whole, as long as they are as made.
        const bool replace = stations.empty() || made.kind == kMadeForInvented ||
                             (made.kind == kMadeForPartOfLibrary && made.rows == rowsOf(stations));
        if (!replace) {
            if (whole && made.kind == kMadeForPartOfLibrary) {
                // Changed by the listener while the scan ran: theirs from now on.
                kind = kMadeForLibrary;
                done = true;
            } else {
                return;
            }
        } else {
            bool removed = true;
            for (const Station& station : stations)
                removed = m_stations.remove(station.rowId) && removed;
            done = removed && addLibraryStations(catalogue);
            kind = whole ? kMadeForLibrary : kMadeForPartOfLibrary;
        }
    } else {
        if (!stations.empty())
            return;
        done = DemoAccount::addStations(m_id, m_stations, catalogue);
        kind = kMadeForInvented;
    }
    std::string text = kind;
    if (kind == kMadeForPartOfLibrary)
        for (const std::int64_t row : rowsOf(m_stations.list(m_id)))
            text += " " + std::to_string(row);
    std::string error;
    // Written after the stations, so that a start that stopped in between makes them again.
    if (!done || !private_file::write(m_dataDir + "/own-stations", text + "\n", error))
        std::fprintf(stderr, "velmara-service: cannot make the stations of %s %s\n",
                     m_credentials.email.c_str(), error.c_str());
}

} // namespace service
