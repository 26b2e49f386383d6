/*
 * Tests OwnAccount, which creates the listener's own account and keeps its stations fitted to the
 * music. The fixture opens a Database in a temporary folder, builds an AccountStore and a
 * StationStore on it, and loads the invented catalogue. Each test first calls ensure, which
 * creates or finds the account and writes its email and password to a file in the given folder. It
 * then calls fitStations with different catalogues and reads the StationStore to see which
 * stations were replaced and which were kept. A last test checks how a login name becomes an email
 * address.
 */
#include "service/OwnAccount.h"
#include "service/store/Database.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace service {
namespace {

// A library of eight artists (or the first few of them); artist n has n songs, so the six biggest
// are 8 down to 3.
Catalogue library(int firstId, int artistCount = 8)
{
    std::vector<Artist> artists;
    std::vector<Album> albums;
    std::vector<Song> songs;
    // The song ids run on across artists, so they are unique in the whole library. Artist 1 gets
    // song 1, artist 2 gets songs 2 and 3, and artist 8 gets songs 29 to 36.
    int songId = 0;
    for (int n = 1; n <= artistCount; ++n) {
        // Artist and album ids start after firstId. So library(100) has artists 101 to 108, and
        // library(200) has a different set, 201 to 208, with the same names.
        const int id = firstId + n;
        artists.push_back({id, "Band " + std::to_string(n), "Rock"});
        albums.push_back({id, id, "Album " + std::to_string(n), "", 0});
        for (int i = 0; i < n; ++i) {
            Song song;
            song.id = ++songId;
            song.albumId = song.artistId = id;
            song.name = "Song " + std::to_string(songId);
            songs.push_back(song);
        }
    }
    return Catalogue::ofLibrary(artists, albums, songs, false);
}

std::vector<std::string> stationNames(StationStore& stations, std::int64_t accountId)
{
    std::vector<std::string> names;
    for (const Station& station : stations.list(accountId))
        names.push_back(station.name);
    return names;
}

class OwnAccountTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        // Each test gets a fresh database file inside its own temporary folder, so no stations or
        // accounts carry over between tests.
        db = Database::open(data.file("velmara.db"), error);
        ASSERT_TRUE(db) << error;
        accounts = std::make_unique<AccountStore>(*db);
        stations = std::make_unique<StationStore>(*db);
        // The invented catalogue must have songs, because ensure builds the demo's station set
        // from it.
        invented = Catalogue::loadOrCreate(*db);
        ASSERT_FALSE(invented.songs().empty());
    }

    std::int64_t accountId()
    {
        // Looks the account up the same way ensure names it, by the email derived from the login
        // name.
        return accounts->findByUsername(OwnAccount::emailFor(OwnAccount::loginName()))->id;
    }

    // The order runs from the artist with the most songs down: Band 8 has eight songs and Band 3
    // has three.
    const std::vector<std::string> kBiggestSix = {"Band 8 Radio", "Band 7 Radio", "Band 6 Radio",
                                                  "Band 5 Radio", "Band 4 Radio", "Band 3 Radio"};
    TempFolder data;
    std::unique_ptr<Database> db;
    std::unique_ptr<AccountStore> accounts;
    std::unique_ptr<StationStore> stations;
    Catalogue invented;
};

TEST_F(OwnAccountTest, TheAccountIsKeptInA0600FileAndFoundAgainAtTheNextStart)
{
    OwnAccount own(data.path().string(), *accounts, *stations);
    std::string error;
    ASSERT_TRUE(own.ensure(invented, error)) << error;
    const std::string email = OwnAccount::emailFor(OwnAccount::loginName());
    EXPECT_EQ(own.credentials().email, email);
    // The file holds exactly two lines: the email, then the plain password.
    EXPECT_EQ(TempFolder::read(own.filePath()), email + "\n" + own.credentials().password + "\n");
    struct stat info
    {
    };
    ASSERT_EQ(stat(own.filePath().c_str(), &info), 0);
    // Masking with 0777 keeps only the permission bits, so the file type bits do not spoil the
    // comparison.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto account = accounts->findByUsername(email);
    ASSERT_TRUE(account);
    // The store keeps a hash, not the plain password; the password from the file must still verify
    // against it.
    EXPECT_TRUE(PasswordHasher::verify(own.credentials().password, account->password));

    // A second instance on the same folder stands for the next start. It reads the file back, so
    // it keeps the same password, and it does not add a second set of stations: the count stays 6.
    OwnAccount again(data.path().string(), *accounts, *stations);
    ASSERT_TRUE(again.ensure(invented, error)) << error;
    EXPECT_EQ(again.credentials().password, own.credentials().password);
    EXPECT_EQ(stations->count(account->id), 6);
}

TEST_F(OwnAccountTest, StationsMadeForTheInventedCatalogueGiveWayToTheLibraryOnce)
{
    OwnAccount own(data.path().string(), *accounts, *stations);
    std::string error;
    ASSERT_TRUE(own.ensure(invented, error)) << error;
    const std::int64_t id = accountId();
    ASSERT_EQ(stations->count(id), 6); // the demo's set, with a Medleycast
    const auto demoSet = stations->list(id);
    EXPECT_EQ(
        std::count_if(demoSet.begin(), demoSet.end(), [](const Station& s) { return s.isMedleycast(); }), 1);

    // A real library replaces the demo set with one station for each of the six biggest artists.
    own.fitStations(library(100));
    EXPECT_EQ(stationNames(*stations, id), kBiggestSix);

    // Once made for the library they stay, through another library and the invented catalogue alike.
    const auto rowsOf = [&] {
        std::vector<std::int64_t> rows;
        for (const Station& station : stations->list(id))
            rows.push_back(station.rowId);
        return rows;
    };
    // Row ids are compared rather than names, because stations rebuilt under the same names would
    // get new rows.
    const auto libraryRows = rowsOf();
    // Neither a library with other artist ids nor the invented catalogue rebuilds the stations
    // once they were made for a library.
    own.fitStations(library(200));
    own.fitStations(invented);
    EXPECT_EQ(rowsOf(), libraryRows);
}

// A large library comes in force first with the part a scan has read; the stations made from it
// are made again from the whole library once the scan ends, unless the listener changed them.
TEST_F(OwnAccountTest, StationsMadeFromPartOfALibraryAreMadeAgainFromTheWhole)
{
    OwnAccount own(data.path().string(), *accounts, *stations);
    std::string error;
    ASSERT_TRUE(own.ensure(invented, error)) << error;
    const std::int64_t id = accountId();
    // With false, this is only the part of a library that has been read so far. It has three
    // artists, so it yields only three stations even though six are wanted.
    own.fitStations(library(100, 3), false);
    EXPECT_EQ(stationNames(*stations, id),
              (std::vector<std::string>{"Band 3 Radio", "Band 2 Radio", "Band 1 Radio"}));
    // With true, the whole library arrives, and the stations made from the partial one are rebuilt
    // as the biggest six.
    own.fitStations(library(100), true);
    EXPECT_EQ(stationNames(*stations, id), kBiggestSix);

    // A second OwnAccount in its own folder starts from a partial library. The folder must exist
    // before ensure writes the account file there.
    OwnAccount other(data.file("other"), *accounts, *stations);
    std::filesystem::create_directories(data.file("other"));
    ASSERT_TRUE(other.ensure(library(100, 3), error)) << error; // the index of an unfinished first scan
    for (const Station& station : stations->list(id))
        ASSERT_TRUE(stations->remove(station.rowId));
    ASSERT_TRUE(stations->create(id, "Mine", SeedKind::Artist, 101, false));
    // The listener replaced the partial-library stations with their own, so the whole library
    // leaves that one station alone.
    other.fitStations(library(100), true);
    EXPECT_EQ(stationNames(*stations, id), std::vector<std::string>{"Mine"});
}

TEST_F(OwnAccountTest, StationsTheListenerMadeInALibraryAreNeverTouched)
{
    OwnAccount own(data.path().string(), *accounts, *stations);
    std::string error;
    // Ensuring with a library already in force gives the biggest six at once, with no demo set
    // first.
    ASSERT_TRUE(own.ensure(library(100), error)) << error;
    const std::int64_t id = accountId();
    ASSERT_EQ(stationNames(*stations, id), kBiggestSix);
    for (const Station& station : stations->list(id))
        ASSERT_TRUE(stations->remove(station.rowId));
    ASSERT_TRUE(stations->create(id, "Mine", SeedKind::Artist, 101, false));

    own.fitStations(library(100));
    own.fitStations(invented);
    // A restart and a new ensure with the same library do not bring back the stations the listener
    // removed.
    OwnAccount restarted(data.path().string(), *accounts, *stations);
    ASSERT_TRUE(restarted.ensure(library(100), error)) << error;
    EXPECT_EQ(stationNames(*stations, id), std::vector<std::string>{"Mine"});
}

TEST(OwnAccountEmailTest, TheLoginNameIsReducedToALocalAddress)
{
    // The letters are lowered, and characters outside the kept set (spaces, @, non-ASCII bytes)
    // are dropped. A name left empty falls back to "listener".
    for (const auto& [login, email] :
         std::vector<std::pair<std::string, std::string>>{{"ann", "ann@localhost"},
                                                          {"Ann.Smith", "ann.smith@localhost"},
                                                          {"jo rg_2-x", "jorg_2-x@localhost"},
                                                          {"m\xc3\xbcller", "mller@localhost"},
                                                          {"\xc3\xa4\xc3\xb6", "listener@localhost"},
                                                          {"", "listener@localhost"},
                                                          {"a@b", "ab@localhost"}})
        EXPECT_EQ(OwnAccount::emailFor(login), email) << login;
}

} // namespace
} // namespace service
