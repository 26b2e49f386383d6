/*
 * Exercises isOpenableUrl, openUrl and LaunchURL by pointing them at a shell script that writes
 * the arguments it receives into a file. The fixture makes a private temp folder with mkdtemp,
 * writes the script there and makes it executable. Because the browser starts on its own schedule,
 * tests poll with eventually() until the record appears. zombieChildrenNamed scans /proc to
 * confirm that the launched child was reaped.
 */
#include "platform/OpenUrl.h"

#include "base/DebugLog.h"
#include "platform/Browser.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path)
{
    return TempFolder::read(path.string());
}

// Polls for up to ten seconds; the browser runs on its own schedule.
template <typename Condition>
bool eventually(Condition condition)
{
    // The check after the loop catches a condition that became true during the final sleep.
    for (int i = 0; i < 1000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// Children of this process that have exited but were never waited for.
int zombieChildrenNamed(const std::string& name)
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string stat = readFile(entry.path() / "stat");
        // The command name sits inside parentheses and may itself contain ')' or spaces, so the
        // last ')' ends it.
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        // close + 2 skips the ") " before the state letter and parent PID.
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        // Only zombies (state Z) whose parent is this test process and whose name matches are
        // counted.
        if (state == 'Z' && parent == ::getpid() && stat.substr(open + 1, close - open - 1) == name)
            ++count;
    }
    return count;
}

// A stand-in browser: a script that writes its arguments, one a line, to a file beside it.
class OpenUrlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so after the call pattern holds the created path.
        std::string pattern = (fs::temp_directory_path() / "velmara-openurl-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_browser = m_root / "record-browser";
        m_record = m_root / "argv";
        // The script writes argv.tmp and then renames it, so argv appears only when complete and
        // recordedArguments never reads a partial list.
        std::ofstream(m_browser) << "#!/bin/sh\n"
                                 << "out='" << m_record.string() << "'\n"
                                 << ": > \"$out.tmp\"\n"
                                 << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.tmp\"; done\n"
                                 << "mv \"$out.tmp\" \"$out\"\n";
        // owner_all gives the owner the execute bit that running the script needs.
        fs::permissions(m_browser, fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(m_root); }

    std::vector<std::string> recordedArguments()
    {
        std::vector<std::string> lines;
        // An empty result means the browser never ran within the polling time.
        if (!eventually([this] { return fs::exists(m_record); }))
            return lines;
        std::istringstream text(readFile(m_record));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }

    fs::path m_root;
    fs::path m_browser;
    fs::path m_record;
};

TEST_F(OpenUrlTest, RefusesAnythingButPlainHttpAndHttps)
{
    // Each entry breaks the accepted form in one way: a non-http scheme, a missing or malformed
    // host, a leading space, or a space, control byte, DEL or non-ASCII byte inside.
    const std::vector<std::string> refused = {
        "",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "ftp://ftp.velmara.example/",
        "mailto:support@velmara.example",
        "http://",
        "https:///etc/passwd",
        "https:www.velmara.example",
        "httpx://www.velmara.example/",
        " https://www.velmara.example/",
        "https://www.velmara.example/a b",
        "https://www.velmara.example/\n--version",
        "https://www.velmara.example/\t",
        "https://www.velmara.example/\x7f",
        "https://www.velm\xC3\xA4ra.example/",
    };
    for (const std::string& url : refused) {
        EXPECT_FALSE(platform::isOpenableUrl(url)) << url;
        // openUrl must refuse the same URLs without launching anything, which the missing record
        // file below confirms.
        EXPECT_FALSE(platform::openUrl(url, m_browser.string())) << url;
    }
    EXPECT_FALSE(fs::exists(m_record));
}

TEST_F(OpenUrlTest, StartsTheBrowserWithItsArgumentsAndTheUrlUntouched)
{
    // Shell syntax in the URL must reach the browser as text, never run.
    const std::string url =
        "HTTPS://www.velmara.example/click?a=1&b=$(touch${IFS}" + (m_root / "pwned").string() + ");`id`|x'\"";
    // The browser setting is split on whitespace, extra spaces included, into a program and its
    // arguments, and the URL is appended last; the upper-case scheme shows the scheme is matched
    // in any case.
    ASSERT_TRUE(platform::openUrl(url, m_browser.string() + "  --new-window "));
    EXPECT_EQ(recordedArguments(), (std::vector<std::string>{"--new-window", url}));
    // The absent file shows that the $() and backticks never reached a shell.
    EXPECT_FALSE(fs::exists(m_root / "pwned"));
    // The launched child must be waited for, so no zombie of the script is left behind.
    EXPECT_TRUE(eventually([] { return zombieChildrenNamed("record-browser") == 0; }));
}

TEST_F(OpenUrlTest, ReportsABrowserThatCannotStart)
{
    const std::string url = "http://www.velmara.example/";
    // Each kind of unstartable browser fails: a missing path, an unknown bare name, and an empty
    // or blank setting.
    EXPECT_FALSE(platform::openUrl(url, (m_root / "no-such-browser").string()));
    EXPECT_FALSE(platform::openUrl(url, "velmara-no-such-browser-anywhere"));
    EXPECT_FALSE(platform::openUrl(url, ""));
    EXPECT_FALSE(platform::openUrl(url, "   "));
}

TEST_F(OpenUrlTest, LaunchUrlIgnoresNullAndLogsFailures)
{
    const fs::path log = m_root / "log";
    ASSERT_TRUE(setLogDestination(log.string()));
    // A null URL is ignored while a refused one logs a failure; finding exactly one failure line
    // shows the null call logged nothing.
    LaunchURL(nullptr, m_browser.string());
    LaunchURL("file:///etc/passwd", m_browser.string());
    setLogDestination("");
    const std::string logText = readFile(log);
    const std::size_t first = logText.find("LaunchURL: ShellExecuteEx failed");
    EXPECT_NE(first, std::string::npos) << logText;
    EXPECT_EQ(logText.find("LaunchURL: ShellExecuteEx failed", first + 1), std::string::npos) << logText;

    // With a valid URL and no extra arguments in the setting, only the URL is passed.
    LaunchURL("http://www.velmara.example/upgrade", m_browser.string());
    EXPECT_EQ(recordedArguments(), std::vector<std::string>{"http://www.velmara.example/upgrade"});
}

} // namespace
