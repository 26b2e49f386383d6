/*
 * Checks the service's per-user mode. The tests cover finding folders from XDG variables,
 * service.conf and the command line, and reporting config errors. They also cover refusing
 * non-loopback binds, placing the description file, parsing the user and idle-exit options,
 * loopback checks on hosts and peers, private file and folder modes, and the idle watch. Variable
 * lookups go through foldersOf, which serves a map instead of the real environment, so no case
 * depends on the machine running it.
 */
#include "service/common/UserSetup.h"
#include "service/common/IdleWatch.h"
#include "service/common/Loopback.h"
#include "service/common/PrivateFile.h"
#include "service/common/ServiceOptions.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>

namespace service {
namespace {

// Returns the permission and special bits of path (masked with 07777), or -1 when stat fails.
int modeOf(const std::string& path)
{
    struct stat info
    {
    };
    return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

UserFolders foldersOf(const std::map<std::string, std::string>& variables)
{
    // The lambda stands in for getenv: null for an unset variable, else a pointer into the map,
    // which stays valid while the map lives.
    return UserFolders::from([&variables](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    });
}

TEST(UserSetupTest, FoldersFollowTheXdgVariablesWhenAbsoluteElseTheirDefaults)
{
    // The trailing slash on HOME is trimmed, as the home expectation shows.
    const UserFolders set = foldersOf({{"HOME", "/home/ann/"},
                                       {"XDG_DATA_HOME", "/d"},
                                       {"XDG_CONFIG_HOME", "/c"},
                                       {"XDG_STATE_HOME", "/s"},
                                       {"XDG_RUNTIME_DIR", "/run/user/7"}});
    EXPECT_EQ(set.home, "/home/ann");
    EXPECT_EQ(set.dataHome, "/d");
    EXPECT_EQ(set.configHome, "/c");
    EXPECT_EQ(set.stateHome, "/s");
    EXPECT_EQ(set.runtimeDir, "/run/user/7");

    // Relative values are to be ignored, as the base directory rules say.
    const UserFolders unset =
        foldersOf({{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "rel"}, {"XDG_RUNTIME_DIR", ""}});
    EXPECT_EQ(unset.dataHome, "/home/ann/.local/share");
    EXPECT_EQ(unset.configHome, "/home/ann/.config");
    EXPECT_EQ(unset.stateHome, "/home/ann/.local/state");
    EXPECT_EQ(unset.runtimeDir, "");
}

// Where the music comes from: the command line, else service.conf, else the XDG music folder, else
// ~/Music; and the data folder, from --data or the XDG data folder.
TEST(UserSetupTest, MusicFoldersComeFromTheCommandLineElseTheConfigElseTheDesktop)
{
    // The temporary folder serves as HOME, so service.conf and user-dirs.dirs are written under
    // it.
    TempFolder home;
    const std::string h = home.path().string();
    struct Case
    {
        const char* what;
        std::vector<std::string> args;
        const char* conf;     // null: no service.conf
        const char* userDirs; // null: no user-dirs.dirs
        std::vector<std::string> libraries;
        std::string dataDir;
    };
    // An empty dataDir means the case doesn't check it. In the config case, ~, $HOME and ${HOME}
    // expand to the home, spaces, comments and blank lines are skipped, and the library lines keep
    // their order. A config holding only comments counts as none. An XDG music folder that is the
    // home itself, or isn't absolute or under $HOME/, falls back to ~/Music.
    const std::vector<Case> cases = {
        {"nothing set", {}, nullptr, nullptr, {h + "/Music"}, h + "/.local/share/velmara-service"},
        {"--library wins", {"--library", "/x"}, "library = /y\n", "XDG_MUSIC_DIR=\"/z\"\n", {"/x"}, ""},
        {"config lines in order",
         {},
         "# mine\n\nlibrary = ~/A\n  library=$HOME/B  \nlibrary = ${HOME}/C\nlibrary = ~\n",
         "XDG_MUSIC_DIR=\"/z\"\n",
         {h + "/A", h + "/B", h + "/C", h},
         ""},
        {"a config of comments only",
         {},
         "# nothing yet\n",
         "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n",
         {h + "/Tunes"},
         ""},
        {"XDG music folder", {}, nullptr, "# x\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\n", {h + "/Tunes"}, ""},
        {"absolute XDG music folder", {}, nullptr, "XDG_MUSIC_DIR=\"/srv/music/\"\n", {"/srv/music"}, ""},
        {"XDG music folder that is the home", {}, nullptr, "XDG_MUSIC_DIR=\"$HOME/\"\n", {h + "/Music"}, ""},
        {"XDG music folder of another form", {}, nullptr, "XDG_MUSIC_DIR=\"Tunes\"\n", {h + "/Music"}, ""},
        {"--data wins", {"--data", "/elsewhere"}, nullptr, nullptr, {h + "/Music"}, "/elsewhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing .config before each case keeps one case's files from leaking into the next.
        std::filesystem::remove_all(home.path() / ".config");
        std::filesystem::create_directories(home.path() / ".config/velmara");
        if (c.conf)
            home.write(".config/velmara/service.conf", c.conf);
        if (c.userDirs)
            home.write(".config/user-dirs.dirs", c.userDirs);
        // "--user" comes first, then the case's own arguments.
        std::vector<std::string> args = {"--user"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string error;
        auto options = ServiceOptions::parse(args, error);
        ASSERT_TRUE(options) << error;
        // Only HOME is set, so the other folders take their defaults under the temporary home.
        ASSERT_TRUE(UserSetup::complete(*options, foldersOf({{"HOME", h}}), error)) << error;
        EXPECT_EQ(options->libraries, c.libraries);
        EXPECT_TRUE(c.dataDir.empty() || options->dataDir == c.dataDir) << options->dataDir;
    }
}

TEST(UserSetupTest, AConfigLineThatIsNoLibraryIsAnErrorNamingFileAndLine)
{
    TempFolder home;
    const std::string conf = home.file("service.conf");
    // Each bad text is paired with the message that follows the file path in the error, in the
    // form ":line: reason".
    const std::vector<std::pair<const char*, const char*>> bad = {
        {"library = /a\nlibary = /b\n", ":2: unknown key 'libary'"},
        {"# ok\nlibrary /a\n", ":2: not a setting"},
        {"library =\n", ":1: library needs a folder"},
        {"data = /x\n", ":1: unknown key 'data'"},
    };
    for (const auto& [text, message] : bad) {
        home.write("service.conf", text);
        std::string error;
        EXPECT_FALSE(UserSetup::configuredFolders(conf, "/h", error)) << text;
        // rfind starting at 0 checks that error begins with the path and then the message.
        EXPECT_EQ(error.rfind(conf + message, 0), 0u) << error;
    }
    std::string error;
    // A missing config file is no error: it yields an empty list of folders.
    const auto none = UserSetup::configuredFolders(home.file("absent.conf"), "/h", error);
    ASSERT_TRUE(none) << error;
    EXPECT_TRUE(none->empty());
}

TEST(UserSetupTest, TheUsersServiceListensOnLoopbackOnly)
{
    // Any 127.x.y.z address and ::1 are accepted; wildcard addresses, a LAN address and a host
    // name are refused.
    for (const auto& [bind, accepted] :
         std::vector<std::pair<std::string, bool>>{{"127.0.0.1", true},
                                                   {"127.1.2.3", true},
                                                   {"::1", true},
                                                   {"0.0.0.0", false},
                                                   {"::", false},
                                                   {"192.168.1.4", false},
                                                   {"localhost.example", false}}) {
        std::string error;
        auto options = ServiceOptions::parse({"--user", "--bind", bind, "--library", "/m"}, error);
        ASSERT_TRUE(options) << error;
        EXPECT_EQ(UserSetup::complete(*options, foldersOf({{"HOME", "/h"}}), error), accepted) << bind;
        // The error names the refused address exactly when complete fails.
        EXPECT_EQ(error.find(bind + " is not a loopback address") != std::string::npos, !accepted) << error;
    }
}

TEST(UserSetupTest, TheDescriptionGoesToTheRuntimeFolderWhenItIsUsable)
{
    TempFolder root;
    std::filesystem::create_directories(root.path() / "run");
    const std::string run = (root.path() / "run").string();
    // A runtime folder that exists is used. An absent one, or one that is a plain file, falls back
    // to the state home, which XDG_STATE_HOME overrides.
    EXPECT_EQ(UserSetup::descriptionPath(foldersOf({{"HOME", "/h"}, {"XDG_RUNTIME_DIR", run}})),
              run + "/velmara/service");
    EXPECT_EQ(UserSetup::descriptionPath(foldersOf({{"HOME", "/h"}, {"XDG_RUNTIME_DIR", run + "/absent"}})),
              "/h/.local/state/velmara/service");
    EXPECT_EQ(UserSetup::descriptionPath(foldersOf({{"HOME", "/h"}, {"XDG_STATE_HOME", "/st"}})),
              "/st/velmara/service");
    root.write("file", "");
    EXPECT_EQ(UserSetup::descriptionPath(foldersOf({{"HOME", "/h"}, {"XDG_RUNTIME_DIR", root.file("file")}})),
              "/h/.local/state/velmara/service");
}

TEST(ServiceOptionsUserTest, UserNeedsNoDataFolderAndIdleExitTakesMinutes)
{
    std::string error;
    const auto options = ServiceOptions::parse({"--user", "--idle-exit", "0.5"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_TRUE(options->user);
    EXPECT_DOUBLE_EQ(options->idleExitMinutes, 0.5);
    // Without --user, idleExitMinutes defaults to 0.
    EXPECT_EQ(ServiceOptions::parse({"--data", "/d"}, error)->idleExitMinutes, 0);

    // Refused: --idle-exit without --user, a value given to --user, and minutes that are negative,
    // not a number, NaN or too large.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--idle-exit", "1"},
                                               {"--user=on"},
                                               {"--user", "--idle-exit", "-1"},
                                               {"--user", "--idle-exit", "soon"},
                                               {"--user", "--idle-exit", "1e9"},
                                               {"--user", "--idle-exit", "nan"}}) {
        error.clear();
        EXPECT_FALSE(ServiceOptions::parse(args, error)) << ::testing::PrintToString(args);
        EXPECT_FALSE(error.empty());
    }
    const std::string usage = ServiceOptions::usage();
    EXPECT_NE(usage.find("  --user "), std::string::npos) << usage;
    EXPECT_NE(usage.find("--idle-exit MINUTES"), std::string::npos) << usage;
}

TEST(LoopbackTest, OnlyLoopbackNamesAndAddressesAreLoopback)
{
    // isHost allows a port and bracketed IPv6, but among IPv4 hosts only 127.0.0.1. isPeer below
    // accepts the whole 127 range and IPv4-mapped loopback.
    for (const char* host :
         {"127.0.0.1", "127.0.0.1:8080", "localhost", "LOCALHOST:1", "[::1]", "[::1]:443", "::1"})
        EXPECT_TRUE(loopback::isHost(host)) << host;
    for (const char* host :
         {"", "127.0.0.2", "example.com", "localhost.example.com", "evil.localhost", "[::1", "[::1]x",
          "0.0.0.0", "127.0.0.1.nip.io:80", "[::2]:80", "localhost:80:80"})
        EXPECT_FALSE(loopback::isHost(host)) << host;

    for (const char* peer : {"127.0.0.1", "127.9.9.9", "::1", "::ffff:127.0.0.1"})
        EXPECT_TRUE(loopback::isPeer(peer)) << peer;
    for (const char* peer : {"10.0.0.1", "::ffff:10.0.0.1", "::2", ""})
        EXPECT_FALSE(loopback::isPeer(peer)) << peer;
}

TEST(PrivateFileTest, FilesAre0600AndFoldersTheUsersAlone)
{
    TempFolder root;
    const std::string folder = root.file("a/b/velmara");
    std::string error;
    ASSERT_TRUE(private_file::ensureFolder(folder, error)) << error;
    EXPECT_EQ(modeOf(folder), 0700);
    ASSERT_TRUE(private_file::write(folder + "/f", "one\n", error)) << error;
    // The second write replaces the first, and afterwards the folder holds only f, so no temporary
    // file is left behind.
    ASSERT_TRUE(private_file::write(folder + "/f", "two\n", error)) << error;
    EXPECT_EQ(modeOf(folder + "/f"), 0600);
    EXPECT_EQ(TempFolder::read(folder + "/f"), "two\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1)
        << "a temporary file is left";

    // Opening the folder to others makes ensureFolder refuse it.
    chmod(folder.c_str(), 0755);
    EXPECT_FALSE(private_file::ensureFolder(folder, error));
    EXPECT_NE(error.find("open to other users"), std::string::npos) << error;
    // chown to another uid succeeds only as root, so the ownership check runs only then.
    ASSERT_EQ(chown(folder.c_str(), getuid() + 1, static_cast<gid_t>(-1)) == 0, getuid() == 0)
        << "only root can give a folder away";
    if (getuid() == 0) {
        chmod(folder.c_str(), 0700);
        EXPECT_FALSE(private_file::ensureFolder(folder, error));
        EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
    }
}

TEST(IdleWatchTest, IdleOnceNoRequestCameForTheLimitAndNoWorkIsLeft)
{
    using namespace std::chrono_literals;
    // A zero time point as start lets each case give its times as offsets.
    const IdleWatch::Clock::time_point start{};
    struct Case
    {
        IdleWatch::Clock::duration limit;
        IdleWatch::Clock::duration lastRequest; // after start
        IdleWatch::Clock::duration now;         // after start
        bool busy;
        bool idle;
    };
    // Idle needs a nonzero limit, no work in progress, and now at least the limit past the last
    // touch. With a 60s limit and a request at 30s, 80s is only 50s later and not idle, while 90s
    // is exactly 60s later and idle.
    const std::vector<Case> cases = {
        {0s, 0s, 1000h, false, false}, // no limit: never
        {60s, 0s, 59s, false, false},  {60s, 0s, 60s, false, true},  {60s, 0s, 60s, true, false},
        {60s, 30s, 80s, false, false}, {60s, 30s, 90s, false, true}, {60s, 0s, 5h, true, false},
    };
    for (const Case& c : cases) {
        IdleWatch watch(c.limit, start);
        watch.touch(start + c.lastRequest);
        EXPECT_EQ(watch.idle(c.busy, start + c.now), c.idle)
            << "limit " << c.limit.count() << " last " << c.lastRequest.count() << " now " << c.now.count()
            << " busy " << c.busy;
    }
}

} // namespace
} // namespace service
