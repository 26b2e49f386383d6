/*
 * Tests the files that link the client to its own local service. It covers parsing the key=value
 * description, the permission and ownership checks on reading it and the account file, where the
 * description is looked for under XDG folders, parsing the service's JSON status, and shortening
 * home paths for display. Environment variables changed by a test are restored or unset before it
 * returns.
 */
#include "app/OwnServiceFiles.h"
#include "app/OwnService.h"
#include "platform/AppData.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A complete description: every key present, ports in range and absolute file paths.
constexpr const char* kGood =
    "pid=4242\nhttp_port=40001\nhttps_port=40002\nca=/d/tls/ca.pem\naccount=/d/own-account\n";

TEST(OwnServiceDescription, ReadsAWholeDescriptionAndRefusesAnyBrokenOne)
{
    std::string error;
    const auto description = parseOwnServiceDescription(kGood, error);
    ASSERT_TRUE(description) << error;
    EXPECT_EQ(description->pid, 4242);
    EXPECT_EQ(description->httpPort, 40001);
    EXPECT_EQ(description->httpsPort, 40002);
    EXPECT_EQ(description->caFile, "/d/tls/ca.pem");
    EXPECT_EQ(description->accountFile, "/d/own-account");

    // Each text breaks one rule, and every refusal must also leave an error message; pid=42x shows
    // values must be wholly numeric, and the last entry shows keys are separated only by line
    // ends.
    const char* broken[] = {
        "",
        "pid=4242\nhttp_port=40001\nca=/d/ca.pem\naccount=/d/a\n",                   // no https port
        "pid=4242\nhttp_port=0\nhttps_port=40002\nca=/d/ca.pem\naccount=/d/a\n",     // port 0
        "pid=4242\nhttp_port=70000\nhttps_port=40002\nca=/d/ca.pem\naccount=/d/a\n", // too large
        "pid=1\nhttp_port=40001\nhttps_port=40002\nca=/d/ca.pem\naccount=/d/a\n",    // init, never ours
        "pid=42x\nhttp_port=40001\nhttps_port=40002\nca=/d/ca.pem\naccount=/d/a\n",
        "pid=4242\nhttp_port=40001\nhttps_port=40002\nca=ca.pem\naccount=/d/a\n", // relative CA
        "pid=4242\nhttp_port=40001\nhttps_port=40002\nca=/d/ca.pem\n",            // no account
        "pid=4242 http_port=40001\n",
    };
    for (const char* text : broken) {
        error.clear();
        EXPECT_FALSE(parseOwnServiceDescription(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// Another user who could write the description or read the account could send the listener to a
// service of theirs or sign in as them: such files are refused, never used.
TEST(OwnServiceFiles, OnlyFilesPrivateToThisUserAreRead)
{
    TempFolder folder;
    const std::string description = folder.file("service");
    const std::string account = folder.file("own-account");
    folder.write("service", kGood);
    folder.write("own-account", "me@localhost\nsecret123\n");
    std::string error;

    // 0600 leaves both files readable and writable by the owner alone, and with it both reads
    // succeed.
    for (const char* name : {"service", "own-account"})
        ::chmod(folder.file(name).c_str(), 0600);
    EXPECT_TRUE(readOwnServiceDescription(description, error)) << error;
    const auto credentials = readOwnAccount(account, error);
    ASSERT_TRUE(credentials) << error;
    EXPECT_EQ(credentials->email, "me@localhost");
    EXPECT_EQ(credentials->password, "secret123");

    // Any read or write bit for group or others is refused, with an error naming other users.
    for (const mode_t mode : {0644, 0640, 0604, 0620}) {
        ::chmod(description.c_str(), mode);
        ::chmod(account.c_str(), mode);
        EXPECT_FALSE(readOwnServiceDescription(description, error)) << std::oct << mode;
        EXPECT_FALSE(readOwnAccount(account, error)) << std::oct << mode;
        EXPECT_NE(error.find("other users"), std::string::npos) << error;
    }

    // A link is not followed, even to a private file.
    ::chmod(account.c_str(), 0600);
    ASSERT_EQ(::symlink(account.c_str(), folder.file("link").c_str()), 0);
    EXPECT_FALSE(readOwnAccount(folder.file("link"), error));
    // A missing file is refused, and so is an account that has an email line but no password line.
    EXPECT_FALSE(readOwnAccount(folder.file("missing"), error));
    folder.write("half", "me@localhost\n");
    ::chmod(folder.file("half").c_str(), 0600);
    EXPECT_FALSE(readOwnAccount(folder.file("half"), error));

    // Only root can give a file away, so this part runs only as root, handing the file to a uid
    // other than its own.
    if (::getuid() == 0) {
        // Root may chown: a file of another owner is refused whatever its mode.
        ASSERT_EQ(::chown(account.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(readOwnAccount(account, error));
        EXPECT_NE(error.find("another user"), std::string::npos) << error;
    }
}

TEST(OwnServiceFiles, TheDescriptionLivesInTheRuntimeFolderElseInTheStateFolder)
{
    TempFolder folder;
    const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string runtime = savedRuntime ? savedRuntime : "";
    ::setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
    ::setenv("XDG_STATE_HOME", folder.file("state").c_str(), 1);
    // With a usable runtime folder, the description sits in a subfolder of XDG_RUNTIME_DIR.
    EXPECT_EQ(ownServiceDescriptionPath(), folder.file("velmara/service"));
    ::setenv("XDG_RUNTIME_DIR", folder.file("gone").c_str(), 1);
    // A runtime folder that does not exist makes the lookup fall back to XDG_STATE_HOME, and the
    // log lives under the state folder in its own subfolder.
    EXPECT_EQ(ownServiceDescriptionPath(), folder.file("state/velmara/service"));
    EXPECT_EQ(ownServiceLogPath(), folder.file("state/velmara-service/service.log"));
    ::unsetenv("XDG_STATE_HOME");
    if (savedRuntime)
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(OwnServiceStatus, ReadsWhatTheServiceSaysAndNothingFromABadAnswer)
{
    // A folder entry without a path is skipped, a non-ok state is listed as unusable with the
    // state in parentheses, and source "invented" sets playsInvented.
    const auto status = OwnService::parseStatus(
        R"({"stat":"ok","scanning":true,"songsRead":3210,"songs":0,"source":"invented",)"
        R"("folders":[{"path":"/h/Music","state":"ok"},{"path":"/h/Gone","state":"missing"},{"x":1}]})");
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->scanning);
    EXPECT_EQ(status->songsRead, 3210);
    EXPECT_TRUE(status->playsInvented);
    EXPECT_EQ(status->folders, (std::vector<std::string>{"/h/Music", "/h/Gone"}));
    EXPECT_EQ(status->unusableFolders, (std::vector<std::string>{"/h/Gone (missing)"}));

    const auto library =
        OwnService::parseStatus(R"({"stat":"ok","songs":12,"source":"library","folders":[]})");
    ASSERT_TRUE(library);
    EXPECT_FALSE(library->playsInvented);
    EXPECT_EQ(library->songs, 12);

    // An empty string, a non-object, a failed stat, text that is not JSON and an answer without
    // stat all yield nothing.
    for (const char* bad : {"", "[]", "{\"stat\":\"fail\"}", "not json", "{\"songs\":3}"})
        EXPECT_FALSE(OwnService::parseStatus(bad)) << bad;
}

TEST(DisplayPath, FoldersInTheHomeStartWithATilde)
{
    const char* saved = std::getenv("HOME");
    const std::string home = saved ? saved : "";
    ::setenv("HOME", "/home/ana/", 1);
    // Only the home folder itself or a path below it gets a tilde; a trailing slash on HOME is
    // ignored, and a sibling sharing the prefix is left unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"/home/ana/Music", "~/Music"}, {"/home/ana", "~"}, {"/home/anabel/Music", "/home/anabel/Music"},
        {"/srv/music", "/srv/music"},   {"", ""},
    };
    for (const auto& [path, shown] : cases)
        EXPECT_EQ(platform::displayPath(path), shown) << path;
    ::setenv("HOME", home.c_str(), 1);
}

} // namespace
