/*
 * Starts the window client as its desktop entry does, with no service given and HOME inside the
 * test folder, and checks that it finds or starts a local service over the home's music folder.
 * SetUp creates that folder and a user-dirs file that points XDG_MUSIC_DIR at it. addSong fills
 * the folder with GStreamer-encoded tones. startOwn spawns the client through /bin/sh and keeps
 * each client's pid in m_clients. TearDown ends every process named on a pid= line of the
 * service's description file.
 */
#include "tests/support/WindowUi.h"

#include <fstream>

namespace {

using namespace window_ui;

// The window started as the desktop entry starts it, with no service set, in a home of its own: it
// finds or starts this build's velmara-service in user mode on the home's music folder.
class OwnServiceUi : public WindowUi
{
protected:
    void SetUp() override
    {
        WindowUi::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::filesystem::create_directories(music());
        std::filesystem::create_directories(m_folder.file("config"));
        // The folder is named only in user-dirs.dirs, so the client has to read this file to find
        // the music.
        std::ofstream(m_folder.file("config/user-dirs.dirs")) << "XDG_MUSIC_DIR=\"$HOME/Musik\"\n";
    }
    // The service the client started ends with the test, as it would 15 minutes after the client.
    void TearDown() override
    {
        WindowUi::TearDown();
        // Runs after the base TearDown. A missing file yields no lines. Each pid gets SIGTERM and
        // up to 100 checks 50 ms apart, about 5 s, to go away.
        std::ifstream description(m_folder.file("run/velmara/service"));
        std::string line;
        while (std::getline(description, line)) {
            if (line.rfind("pid=", 0) == 0) {
                const pid_t pid = std::stoi(line.substr(4));
                ::kill(pid, SIGTERM);
                for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }

    std::string music() const { return m_folder.file("home/Musik"); }

    // A song GStreamer encodes, named after its folders (Artist/Album/NN Title.ogg).
    void addSong(const std::string& relative, int hertz)
    {
        const std::string path = music() + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // 200 buffers of tone at the given frequency. Different frequencies keep the test's songs
        // apart.
        const std::string command =
            "gst-launch-1.0 -q audiotestsrc num-buffers=200 freq=" + std::to_string(hertz) +
            " ! audioconvert ! vorbisenc ! oggmux ! filesink location='" + path + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    std::string startOwn(const std::string& extra = "", const std::string& environmentExtra = "")
    {
        // The log is numbered by how many clients started before, so each start reads a fresh log
        // from offset 0.
        m_strLog = m_folder.file("client-" + std::to_string(m_clients.size() + 1) + ".log");
        m_logOffset = 0;
        // exec turns the shell into the client, so the spawned pid is the client's own and
        // waitForExit on it gets the client's status.
        const std::string command =
            "exec env " + environment() + " HOME=" + m_folder.file("home") + " " + environmentExtra + " " +
            buildDir() + "/velmara-window --audio-sink 'fakesink sync=true' --log " + m_strLog + " " + extra;
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        pid_t pid = 0;
        // A failed spawn returns an empty window id, which the tests assert against.
        if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
            return {};
        m_clients.push_back(pid);
        return waitForWindow();
    }
};

TEST_F(OwnServiceUi, TheFolderPlaysWithNoKeyTypedAndAboutNamesWhereTheMusicComesFrom)
{
    addSong("Test Artist/First Album/01 Low Song.ogg", 220);
    addSong("Test Artist/First Album/02 High Song.ogg", 660);
    const std::string window = startOwn();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(waitForLog("LoginScreen: page OWN_SERVICE\n"));
    ASSERT_TRUE(waitForLog("signing in with the account of this computer's own service"));
    // Up to 60 s, as the client may first have to start the service.
    ASSERT_TRUE(waitForLog("'Playing'", std::chrono::seconds(60)));
    // The window title names the artist, which comes from the song's folder names.
    EXPECT_NE(x("getwindowname " + window).find("Test Artist"), std::string::npos);
    EXPECT_EQ(logText().find("page WELCOME"), std::string::npos) << "no sign-in question for the own service";

    // The player's menu: About.
    key(window, "Down");
    key(window, "6");
    ASSERT_TRUE(waitForLog("HelpScreen: state ABOUT"));
    ASSERT_TRUE(waitForDrawn());
    shootDrawn(window, "own-about-480x640", 480, 640);
    key(window, "ctrl+r");
    shootDrawn(window, "own-about-640x480", 640, 480);
}

TEST_F(OwnServiceUi, AnEmptyFolderIsNamedOnceWhileTheServicesOwnSongsPlay)
{
    const std::string window = startOwn("--window-size 240x320");
    ASSERT_FALSE(window.empty());
    // With no songs added, the client names the empty folder on this page.
    ASSERT_TRUE(waitForLog("LoginScreen: page NO_MUSIC_YET\n", std::chrono::seconds(60)));
    EXPECT_NE(logText().find("LoginScreen: signing in"), std::string::npos);
    ASSERT_TRUE(waitForDrawn());
    shootDrawn(window, "own-no-music-240x320", 240, 320);
    key(window, "ctrl+r");
    shootDrawn(window, "own-no-music-320x240", 320, 240);
    key(window, "ctrl+r");
    // Return dismisses the notice, and playback must still start.
    key(window, "Return");
    ASSERT_TRUE(waitForLog("'Playing'", std::chrono::seconds(60)));
}

TEST_F(OwnServiceUi, AServiceThatCannotStartShowsItsLogWithRetryAndExit)
{
    // Its data folder cannot be made: a file stands where the folder would be.
    std::ofstream(m_folder.file("data")) << "not a folder\n";
    const std::string window = startOwn();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(waitForLog("LoginScreen: page OWN_SERVICE_FAILED\n", std::chrono::seconds(60)));
    ASSERT_TRUE(waitForDrawn());
    const Shot failed = shootDrawn(window, "own-failed-480x640", 480, 640);
    EXPECT_EQ(failed.height(), 640);
    key(window, "ctrl+r");
    shootDrawn(window, "own-failed-640x480", 640, 480);
    key(window, "ctrl+r");
    // The client's log names the service's log file under the state folder.
    EXPECT_NE(logText().find(m_folder.file("state") + "/velmara-service/service.log"), std::string::npos);
    // F1 retries: the client goes back to OWN_SERVICE and, with the data folder still blocked,
    // fails again.
    key(window, "F1");
    ASSERT_TRUE(waitForLog("LoginScreen: page OWN_SERVICE\n"));
    ASSERT_TRUE(waitForLog("LoginScreen: page OWN_SERVICE_FAILED\n", std::chrono::seconds(60)));
    // F2 exits. m_clients.back() is the pid of this test's only client.
    key(window, "F2");
    EXPECT_EQ(waitForExit(m_clients.back()), 0);
}

} // namespace
