#include "service/OwnAccount.h"
#include "service/tests/support/LibraryFixture.h"
#include "service/tests/support/ServiceFixture.h"
#include "service/tests/support/UserHome.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

namespace service::testing {
namespace {

using velmara::testing::ServiceProcess;

int modeOf(const std::string& path)
{
    struct stat info
    {
    };
    return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    return all;
}

bool scanDone(const Json::Value& status)
{
    return status["stat"] == "ok" && !status["scanning"].asBool();
}

// The listener signed in with what the account file holds.
std::optional<UserSession> signIn(ServiceClient& client, const std::string& accountFile)
{
    const std::vector<std::string> account = lines(TempFolder::read(accountFile));
    if (account.size() != 2 || !client.partnerLogin().ok())
        return std::nullopt;
    return client.login(account[0], account[1]);
}

std::vector<std::string> stationNames(const ServiceClient& client, const UserSession& user)
{
    const Reply reply = client.userCall(user, "user.getStationList", Json::Value(Json::objectValue));
    std::vector<std::string> names;
    for (const Json::Value& station : reply.result()["stations"])
        names.push_back(station["stationName"].asString());
    return names;
}

Json::Value folder(const std::string& path, const char* state)
{
    Json::Value entry(Json::objectValue);
    entry["path"] = path;
    entry["state"] = state;
    return entry;
}

// The first start: the service describes itself where the client looks, makes the listener's own
// account and, once its scan is done, gives it a station of each artist of the music, the biggest
// first; a stop takes the description away again.
TEST(UserServiceTest, AFirstStartDescribesItselfAndGivesTheListenerStationsOfTheirMusic)
{
    LibraryFixture library;
    ASSERT_TRUE(library.error().empty()) << library.error();
    UserHome session;
    session.configure("# my music\nlibrary = " + library.folder() + "\n");
    ServiceProcess service(session.serviceOptions());
    std::string error;
    ASSERT_TRUE(service.start(&error)) << error;

    EXPECT_EQ(service.caFile(), session.dataDir() + "/tls/ca.pem");
    EXPECT_EQ(service.accountFile(), session.accountFile());
    EXPECT_EQ(modeOf(session.runtimeDir() + "/velmara"), 0700);
    EXPECT_EQ(modeOf(session.descriptionPath()), 0600);
    EXPECT_EQ(TempFolder::read(session.descriptionPath()),
              "pid=" + std::to_string(service.pid()) + "\nhttp_port=" + std::to_string(service.httpPort()) +
                  "\nhttps_port=" + std::to_string(service.httpsPort()) + "\nca=" + service.caFile() +
                  "\naccount=" + session.accountFile() + "\n");
    EXPECT_EQ(modeOf(session.accountFile()), 0600);
    const std::vector<std::string> account = lines(TempFolder::read(session.accountFile()));
    ASSERT_EQ(account.size(), 2u);
    EXPECT_EQ(account[0], OwnAccount::emailFor(OwnAccount::loginName()));
    EXPECT_EQ(service.logText().find(account[1]), std::string::npos) << "the password reached the log";

    const Json::Value status = statusWhen(service, scanDone);
    EXPECT_EQ(status["source"], "library") << status;
    EXPECT_EQ(status["songs"], static_cast<int>(LibraryFixture::songs().size()));
    EXPECT_EQ(status["songsRead"], 0);
    Json::Value folders(Json::arrayValue);
    folders.append(folder(library.folder(), "ok"));
    EXPECT_EQ(status["folders"], folders);
    EXPECT_TRUE(status["analysisLeft"].isUInt()) << status;

    ServiceClient client(service);
    const auto user = signIn(client, session.accountFile());
    ASSERT_TRUE(user);
    // Two songs each for the first two (ties go by name), one for the others.
    EXPECT_EQ(stationNames(client, *user),
              (std::vector<std::string>{"Harbor Lights Radio", "Quinta Mar\xc3\xa9 Radio",
                                        "Copper Fields Radio", "Untagged Artist Radio"}));

    EXPECT_EQ(service.stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(session.descriptionPath()));
    EXPECT_TRUE(std::filesystem::exists(session.accountFile()));
}

// The status while a scan runs and after it. A rescan is held by the admin interface after the one
// file it reads (the first scan starts before anything can hold it).
TEST(UserServiceTest, TheStatusFollowsARescanWhileItRunsAndAfterIt)
{
    LibraryFixture library;
    ASSERT_TRUE(library.error().empty()) << library.error();
    UserHome session;
    session.configure("library = " + library.folder() + "\n");
    ServiceProcess service(session.serviceOptions({"--library-watch", "off", "--analysis-threads", "0"}));
    std::string error;
    ASSERT_TRUE(service.start(&error)) << error;
    const int before = static_cast<int>(LibraryFixture::songs().size());
    ASSERT_EQ(statusWhen(service, scanDone)["songs"], before);

    ServiceClient client(service);
    Json::Value on(Json::objectValue);
    on["on"] = true;
    ASSERT_EQ(client.admin("/admin/hold-scans", on)["stat"], "ok");
    ASSERT_TRUE(
        library.add({"Late Band/New/01 Dawn.flac", "Dawn", "Late Band", "New", {"Folk"}, 2001, 700, false}))
        << library.error();
    ASSERT_EQ(kill(service.pid(), SIGHUP), 0);

    const Json::Value during = statusWhen(service, [](const Json::Value& s) { return s["songsRead"] == 1; });
    EXPECT_EQ(during["scanning"], true) << during;
    EXPECT_EQ(during["songsRead"], 1);
    EXPECT_EQ(during["songs"], before);
    EXPECT_EQ(during["source"], "library");

    on["on"] = false;
    ASSERT_EQ(client.admin("/admin/hold-scans", on)["stat"], "ok");
    const Json::Value after = statusWhen(service, scanDone);
    EXPECT_EQ(after["songs"], before + 1) << after;
    EXPECT_EQ(after["songsRead"], 0);
    EXPECT_EQ(after["analysisLeft"], 0);
}

// No music yet: the invented catalogue plays on the demo's set of stations, the folder is reported,
// and music put there later arrives through the watcher and takes the stations' place.
TEST(UserServiceTest, AnEmptyMusicFolderPlaysTheInventedCatalogueUntilMusicArrives)
{
    UserHome session;
    const std::string tunes = session.home() + "/Tunes";
    std::filesystem::create_directories(tunes);
    session.setMusicDir("$HOME/Tunes");
    ServiceProcess service(session.serviceOptions());
    std::string error;
    ASSERT_TRUE(service.start(&error)) << error;

    const Json::Value status = statusWhen(service, scanDone);
    EXPECT_EQ(status["source"], "invented") << status;
    EXPECT_EQ(status["songs"], 0);
    Json::Value folders(Json::arrayValue);
    folders.append(folder(tunes, "ok"));
    EXPECT_EQ(status["folders"], folders);
    EXPECT_NE(service.logText().find("velmara-service: no music yet: the invented catalogue plays"),
              std::string::npos)
        << service.logText();

    ServiceClient client(service);
    const auto user = signIn(client, session.accountFile());
    ASSERT_TRUE(user);
    EXPECT_EQ(stationNames(client, *user).size(), 6u);
    Json::Value request(Json::objectValue);
    request["stationToken"] = client.userCall(*user, "user.getStationList", Json::Value(Json::objectValue))
                                  .result()["stations"][0]["stationToken"];
    request["deviceCode"] = "DUVAVAV_OVIRU9Z";
    EXPECT_FALSE(client.userCall(*user, "station.getPlaylist", request).result()["items"].empty());

    LibraryFixture arrivals;
    ASSERT_TRUE(arrivals.error().empty()) << arrivals.error();
    std::filesystem::copy(arrivals.pathOf(LibraryFixture::songs()[2]), tunes + "/tide.flac");
    const Json::Value later =
        statusWhen(service, [](const Json::Value& s) { return s["source"] == "library"; });
    EXPECT_EQ(later["songs"], 1) << later;
    const Json::Value settled = statusWhen(service, scanDone);
    EXPECT_EQ(stationNames(client, *user), std::vector<std::string>{"Harbor Lights Radio"}) << settled;
}

TEST(UserServiceTest, AMissingMusicFolderIsNamedAndTheOthersStillPlay)
{
    LibraryFixture library;
    ASSERT_TRUE(library.error().empty()) << library.error();
    UserHome session;
    const std::string missing = session.home() + "/Unplugged Disk";
    session.configure("library = ~/Unplugged Disk\nlibrary = " + library.folder() + "\n");
    ServiceProcess service(session.serviceOptions());
    std::string error;
    ASSERT_TRUE(service.start(&error)) << error;

    const Json::Value status = statusWhen(service, scanDone);
    EXPECT_NE(service.logText().find("velmara-service: music folder " + missing + " is missing"),
              std::string::npos)
        << service.logText();
    EXPECT_EQ(status["source"], "library") << status;
    EXPECT_EQ(status["songs"], static_cast<int>(LibraryFixture::songs().size()));
    Json::Value folders(Json::arrayValue);
    folders.append(folder(missing, "missing"));
    folders.append(folder(library.folder(), "ok"));
    EXPECT_EQ(status["folders"], folders);
}

// Two starts for one user at once: the second sees the first's lock, says so and ends well,
// leaving the first and its description as they were.
TEST(UserServiceTest, ASecondServiceForTheSameUserLeavesTheFirstAlone)
{
    UserHome session;
    std::filesystem::create_directories(session.home() + "/Music");
    ServiceProcess first(session.serviceOptions());
    std::string error;
    ASSERT_TRUE(first.start(&error)) << error;
    const std::string description = TempFolder::read(session.descriptionPath());

    ServiceProcess second(session.serviceOptions());
    EXPECT_FALSE(second.start(&error));
    EXPECT_EQ(second.exitStatus(), 0);
    EXPECT_NE(second.logText().find("velmara-service: already running for this user"), std::string::npos)
        << second.logText();
    EXPECT_EQ(TempFolder::read(session.descriptionPath()), description);
    EXPECT_TRUE(first.running());
    EXPECT_EQ(ownStatus(first).status, 200);
}

TEST(UserServiceTest, AnIdleServiceEndsByItselfAndTakesItsDescriptionAway)
{
    UserHome session;
    std::filesystem::create_directories(session.home() + "/Music");
    // A fiftieth of a minute: 1.2 s without a request.
    ServiceProcess service(session.serviceOptions({"--idle-exit", "0.02"}));
    std::string error;
    // The description is written before the ready line (the first test reads it); whether it is
    // still there once the line is read depends on how quickly this test runs, so it is not asked.
    ASSERT_TRUE(service.start(&error)) << error;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (service.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(service.running()) << "still running long after its idle time";
    EXPECT_EQ(service.exitStatus(), 0);
    EXPECT_FALSE(std::filesystem::exists(session.descriptionPath()));
    EXPECT_NE(service.logText().find("velmara-service: idle for 0.02 minutes, stopping"), std::string::npos)
        << service.logText();
}

// Only this machine reaches the user's service: it listens on loopback alone, and its status answers
// only a request that names it by a loopback name, so a page that reaches the port through a name
// of its own (DNS rebinding) reads nothing. Services without --user have no such page.
TEST(UserServiceTest, OnlyThisMachineReachesTheUsersService)
{
    UserHome session;
    std::filesystem::create_directories(session.home() + "/Music");
    ServiceProcess wide(session.serviceOptions({"--bind", "0.0.0.0"}));
    std::string error;
    EXPECT_FALSE(wide.start(&error));
    EXPECT_EQ(wide.exitStatus(), 2);
    EXPECT_NE(wide.logText().find("0.0.0.0 is not a loopback address"), std::string::npos) << wide.logText();

    ServiceProcess service(session.serviceOptions());
    ASSERT_TRUE(service.start(&error)) << error;
    const std::string port = std::to_string(service.httpPort());
    for (const std::string& host :
         {"127.0.0.1:" + port, "localhost:" + port, "[::1]:" + port, std::string("localhost")})
        EXPECT_EQ(ownStatus(service, host).status, 200) << host;
    for (const std::string& host :
         {"attacker.example:" + port, std::string("127.0.0.1.attacker.example"), "10.0.0.7:" + port})
        EXPECT_EQ(ownStatus(service, host).status, 403) << host;

    ServiceProcess plain;
    ASSERT_TRUE(plain.start(&error)) << error;
    EXPECT_EQ(ownStatus(plain).status, 404);
}

} // namespace
} // namespace service::testing
