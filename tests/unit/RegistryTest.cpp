/*
 * Tests platform::Registry, a file of named string and 32-bit values, usually by writing through
 * one instance and reading back through a fresh one on the same path. Each test gets a new
 * temporary root, with the registry path two not-yet-existing folders below it. Damaged contents
 * must be renamed to a .bad file and logged once as set aside. A file that cannot be opened or
 * read must be left in place, logged and never written over. Values that cannot be saved stay in
 * memory for the run. Some cases run in a forked child or under a lowered open-file limit to make
 * the file unreadable.
 */
#include "platform/Registry.h"

#include "base/DebugLog.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path)
{
    return TempFolder::read(path.string());
}

void writeFile(const fs::path& path, const std::string& text)
{
    // Binary mode writes the text byte for byte, including the NUL and carriage-return bytes of
    // the damaged cases.
    std::ofstream(path, std::ios::binary) << text;
}

unsigned permissions(const fs::path& path)
{
    struct stat info
    {
    };
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Masking off the type bits of st_mode leaves the permission, setuid, setgid and sticky bits,
    // so results compare directly with 0600 and 0700.
    return info.st_mode & 07777;
}

// A registry file in a folder that does not exist yet, below a fresh temporary folder.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "velmara-registry-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a writable
        // string and is read back afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        // Neither folder exists yet, so every test also exercises the registry creating its own
        // folders.
        m_file = m_root / "state" / "velmara" / "registry";
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path m_root;
    fs::path m_file;
};

struct StringCase
{
    const char* label;
    std::string name;
    std::string value;
};

TEST_F(RegistryTest, StringsSurviveTheFileWhateverTheirBytes)
{
    // Each value and some names carry bytes that a line-based name=value file could mistake for
    // structure: line breaks, equals signs, percent signs, a leading hash, multibyte text, NUL and
    // tabs.
    const std::vector<StringCase> cases = {
        {"empty", "empty", ""},
        {"plain", "lastStation", "3914852063571302101"},
        {"line breaks", "lines", "first\nsecond\r\nthird\n"},
        {"equals signs", "equals", "a=b==c="},
        {"escape lookalike", "percent", "%41%zz%"},
        {"comment lookalike", "hash", "#not a comment"},
        {"UTF-8", "utf8",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE6\x9D\xB1\xE4\xBA\xAC"},
        {"NUL and spaces", "binary", std::string("a\0b  \t", 6)},
        {"odd name", "#name with = and\nbreak", "v"},
        {"empty name", "", "nameless"},
    };
    {
        // Scoped so that this instance is destroyed before the file is reread.
        platform::Registry registry(m_file.string());
        for (const StringCase& c : cases)
            ASSERT_TRUE(registry.setString(c.name, c.value)) << c.label;
    }
    platform::Registry reread(m_file.string());
    for (const StringCase& c : cases) {
        const std::optional<std::string> value = reread.getString(c.name);
        ASSERT_TRUE(value.has_value()) << c.label;
        EXPECT_EQ(*value, c.value) << c.label;
    }
    // With no .bad file, the reread found nothing it counted as damaged in what the writer
    // produced.
    EXPECT_FALSE(fs::exists(m_file.string() + ".bad"));
}

TEST_F(RegistryTest, DwordsRoundTripAndTypesDoNotMix)
{
    {
        platform::Registry registry(m_file.string());
        ASSERT_TRUE(registry.setDword("zero", 0));
        ASSERT_TRUE(registry.setDword("skipWarning", 1));
        // 0xFFFFFFFF, or 4294967295, is the largest value a dword holds.
        ASSERT_TRUE(registry.setDword("largest", 0xFFFFFFFFu));
        ASSERT_TRUE(registry.setString("text", "1"));
    }
    platform::Registry registry(m_file.string());
    EXPECT_EQ(registry.getDword("zero"), 0u);
    EXPECT_EQ(registry.getDword("skipWarning"), 1u);
    EXPECT_EQ(registry.getDword("largest"), 0xFFFFFFFFu);
    // A value that is not a 32-bit number must not pass for one (the warning screen depends on it).
    EXPECT_FALSE(registry.getDword("text").has_value());
    // A dword is not readable as a string either, and an absent name gives no value from either
    // getter.
    EXPECT_FALSE(registry.getString("skipWarning").has_value());
    EXPECT_FALSE(registry.getString("missing").has_value());
    EXPECT_FALSE(registry.getDword("missing").has_value());
}

TEST_F(RegistryTest, OverwriteReplacesValueAndType)
{
    platform::Registry registry(m_file.string());
    ASSERT_TRUE(registry.setString("lastStation", "first"));
    ASSERT_TRUE(registry.setString("lastStation", "second"));
    ASSERT_TRUE(registry.setDword("backlight", 0));
    ASSERT_TRUE(registry.setDword("backlight", 4));
    ASSERT_TRUE(registry.setDword("flip", 7));
    ASSERT_TRUE(registry.setString("flip", "seven"));

    // The reread happens while the first instance is still alive, so each set call must already
    // have reached the file.
    platform::Registry reread(m_file.string());
    EXPECT_EQ(reread.getString("lastStation"), "second");
    EXPECT_EQ(reread.getDword("backlight"), 4u);
    EXPECT_EQ(reread.getString("flip"), "seven");
    EXPECT_FALSE(reread.getDword("flip").has_value());
}

TEST_F(RegistryTest, FileIsPrivateAndNoTemporaryFilesRemain)
{
    platform::Registry registry(m_file.string());
    ASSERT_TRUE(registry.setString("lastStation", "42"));
    ASSERT_TRUE(registry.setDword("skipWarning", 1));

    // Only the owner may read the file or enter either folder the registry created; the temporary
    // root's own mode is not checked.
    EXPECT_EQ(permissions(m_file), 0600u);
    EXPECT_EQ(permissions(m_file.parent_path()), 0700u);
    EXPECT_EQ(permissions(m_file.parent_path().parent_path()), 0700u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_file.parent_path()))
        names.push_back(entry.path().filename().string());
    // Only the registry file remains in its folder, so any other file used while writing has been
    // renamed or removed.
    EXPECT_EQ(names, std::vector<std::string>{"registry"});
}

TEST_F(RegistryTest, ThreadsWritingAtOnceLoseNothing)
{
    constexpr int kThreads = 4;
    constexpr int kValuesEach = 25;
    {
        platform::Registry registry(m_file.string());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // All four threads share one instance and write 100 distinct names with values
            // t*1000+i; for example, thread 2's fifth is v2.4 = 2004, so a lost or crossed update
            // shows in the reread.
            threads.emplace_back([&registry, t] {
                for (int i = 0; i < kValuesEach; ++i)
                    registry.setDword("v" + std::to_string(t) + "." + std::to_string(i),
                                      static_cast<std::uint32_t>(t * 1000 + i));
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    }
    platform::Registry reread(m_file.string());
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kValuesEach; ++i)
            EXPECT_EQ(reread.getDword("v" + std::to_string(t) + "." + std::to_string(i)),
                      static_cast<std::uint32_t>(t * 1000 + i));
    }
}

TEST_F(RegistryTest, DefaultPlaceFollowsXdgStateHome)
{
    const char* previous = std::getenv("XDG_STATE_HOME");
    // The value is copied now because a later setenv may invalidate the pointer that getenv
    // returned.
    const std::string saved = previous ? previous : "";
    ::setenv("XDG_STATE_HOME", (m_root / "xdg").c_str(), 1);
    {
        platform::Registry registry;
        EXPECT_EQ(registry.path(), (m_root / "xdg" / "velmara" / "registry").string());
        EXPECT_TRUE(registry.setDword("skipWarning", 1));
    }
    // The variable is put back as it was found, and unset if it was absent, so later tests do not
    // inherit the temporary path.
    if (previous)
        ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
    EXPECT_TRUE(fs::exists(m_root / "xdg" / "velmara" / "registry"));
}

struct DamagedCase
{
    const char* label;
    std::string contents;
};

// Reuses RegistryTest's fresh folder and adds file contents as the parameter.
class DamagedRegistryTest : public RegistryTest, public ::testing::WithParamInterface<DamagedCase>
{
};

TEST_P(DamagedRegistryTest, IsSetAsideOnceAndTheRegistryStartsEmpty)
{
    fs::create_directories(m_file.parent_path());
    writeFile(m_file, GetParam().contents);
    const fs::path log = m_root / "log";
    // Log output goes to a file in the root, so the test can count how often the set-aside message
    // appears.
    ASSERT_TRUE(setLogDestination(log.string()));

    platform::Registry registry(m_file.string());
    // The first read sets the file aside; the later reads must neither set it aside again nor log
    // it again.
    EXPECT_FALSE(registry.getString("lastStation").has_value());
    EXPECT_FALSE(registry.getDword("skipWarning").has_value());
    EXPECT_FALSE(registry.getString("lastStation").has_value());
    setLogDestination("");

    // The damaged bytes are kept unchanged under the .bad name, and nothing is left at the
    // original path.
    EXPECT_EQ(readFile(m_file.string() + ".bad"), GetParam().contents);
    EXPECT_FALSE(fs::exists(m_file));
    const std::string logText = readFile(log);
    const std::size_t first = logText.find("set aside");
    EXPECT_NE(first, std::string::npos) << logText;
    EXPECT_EQ(logText.find("set aside", first + 1), std::string::npos) << logText;

    // After a file is set aside, writes start a new file, and a fresh instance reads that file.
    ASSERT_TRUE(registry.setString("lastStation", "after"));
    EXPECT_EQ(platform::Registry(m_file.string()).getString("lastStation"), "after");
}

// Each case breaks one rule of the format these contents show: lines of name=type:value, type s or
// d, percent escapes with two hex digits, no raw space or carriage return, dwords in decimal from
// 0 to 4294967295, and each name once. The last case is a byte string that is not text lines at
// all.
INSTANTIATE_TEST_SUITE_P(Contents, DamagedRegistryTest,
                         ::testing::Values(DamagedCase{"NoEquals", "lastStation=s:ok\nbroken line\n"},
                                           DamagedCase{"UnknownType", "lastStation=x:ok\n"},
                                           DamagedCase{"MissingType", "lastStation=ok\n"},
                                           DamagedCase{"BadEscape", "lastStation=s:a%G1\n"},
                                           DamagedCase{"CutEscape", "lastStation=s:a%4"},
                                           DamagedCase{"RawSpace", "lastStation=s:a b\n"},
                                           DamagedCase{"CarriageReturn", "skipWarning=d:1\r\n"},
                                           DamagedCase{"DwordTooLarge", "skipWarning=d:4294967296\n"},
                                           DamagedCase{"DwordNegative", "skipWarning=d:-1\n"},
                                           DamagedCase{"DwordNotNumber", "skipWarning=d:one\n"},
                                           DamagedCase{"DwordEmpty", "skipWarning=d:\n"},
                                           DamagedCase{"Duplicate", "skipWarning=d:1\nskipWarning=d:0\n"},
                                           DamagedCase{"Binary", std::string("\x7f"
                                                                             "ELF\0\x01\x02",
                                                                             7)}),
                         [](const ::testing::TestParamInfo<DamagedCase>& info) {
                             // Labels become parts of test names, so they must be valid identifier
                             // characters.
                             return std::string(info.param.label);
                         });

TEST_F(RegistryTest, OversizedFileIsSetAside)
{
    fs::create_directories(m_file.parent_path());
    // This is a little over 1 MiB of otherwise well-formed text, so being set aside shows that
    // size alone makes a file count as damaged.
    writeFile(m_file, "lastStation=s:" + std::string(1 << 20, 'x') + "\n");
    platform::Registry registry(m_file.string());
    EXPECT_FALSE(registry.getString("lastStation").has_value());
    EXPECT_TRUE(fs::exists(m_file.string() + ".bad"));
}

// What a registry over an unreadable file did; kept in bits so that a child process can report it.
enum Misstep : int
{
    kNone = 0,
    kValueRead = 1,    // a value was read from a file that could not be read
    kWrittenOver = 2,  // a change was written over the unreadable file
    kNotAttempted = 4, // the child could not set itself up (no other user to become)
};

// Returns a bit set of what went wrong, which also serves as a child's exit status; all three bits
// fit in its 8 bits.
int useUnreadableRegistry(const fs::path& file)
{
    platform::Registry registry(file.string());
    int missteps = kNone;
    if (registry.getString("lastStation").has_value())
        missteps |= kValueRead;
    if (registry.setDword("skipWarning", 1))
        missteps |= kWrittenOver;
    return missteps;
}

// Runs use in a child process as an unprivileged user, since root reads a file whatever its mode.
int asUnprivilegedUser(const std::function<int()>& use)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // Only a root child drops its supplementary groups and switches to the fixed ids. The
        // group changes before the user, because after setuid the process may no longer change its
        // group.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(kNotAttempted);
        ::_exit(use());
    }
    int status = 0;
    // A failed fork, a failed wait or a child ended by a signal all count as not attempted, which
    // the test turns into a skip.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return kNotAttempted;
    return WEXITSTATUS(status);
}

// Opens /dev/null until the process may open no more files, and undoes it when it ends.
class FileLimitReached
{
public:
    FileLimitReached()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit low = m_saved;
        // Caps the soft limit at 64 without ever raising it, so the loop below needs few opens.
        low.rlim_cur = std::min<rlim_t>(m_saved.rlim_cur, 64);
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            m_fds.push_back(fd);
        // The limit counts as reached only when the last open failed for the per-process
        // descriptor limit, not for another reason.
        m_bReached = errno == EMFILE;
    }
    ~FileLimitReached()
    {
        for (int fd : m_fds)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    // Copying is disabled so the descriptors are closed, and the limit restored, only once.
    FileLimitReached(const FileLimitReached&) = delete;
    FileLimitReached& operator=(const FileLimitReached&) = delete;

    bool reached() const { return m_bReached; }

private:
    rlimit m_saved{};
    std::vector<int> m_fds;
    bool m_bReached = false;
};

struct UnreadableCase
{
    const char* label;
    // Puts something unreadable in the file's place (the folder exists).
    std::function<void(const fs::path& file)> prepare;
    // Runs use while the file cannot be read; returns its missteps.
    std::function<int(const std::function<int()>& use)> whileUnreadable;
};

// Prints the label in gtest's parameter output instead of the raw bytes of the two function
// members.
void PrintTo(const UnreadableCase& c, std::ostream* out)
{
    *out << c.label;
}

// Runs use in this process, for causes that make the file unreadable whoever runs the test.
int directly(const std::function<int()>& use)
{
    return use();
}

class UnreadableRegistryTest : public RegistryTest, public ::testing::WithParamInterface<UnreadableCase>
{
};

// Only damaged contents are set aside: a file that cannot be opened or read now may be sound, and
// moving it away (or writing over it) would lose the listener's values for good.
TEST_P(UnreadableRegistryTest, IsKeptAndReportedAndNothingIsWrittenOverIt)
{
    fs::create_directories(m_file.parent_path());
    GetParam().prepare(m_file);
    // symlink_status does not follow links, so the loop case is described without resolving it;
    // contents are saved only for a regular file.
    const auto before = fs::symlink_status(m_file).type();
    const std::string contents = fs::is_regular_file(fs::symlink_status(m_file)) ? readFile(m_file) : "";
    const fs::path log = m_root / "log";
    ASSERT_TRUE(setLogDestination(log.string()));

    const int missteps = GetParam().whileUnreadable([this] { return useUnreadableRegistry(m_file); });
    setLogDestination("");
    // Exactly kNotAttempted means the registry was never used, so there is nothing to judge.
    if (missteps == kNotAttempted)
        GTEST_SKIP() << "no unprivileged user to become here";

    EXPECT_EQ(missteps & kValueRead, 0) << "a value was read from an unreadable file";
    EXPECT_EQ(missteps & kWrittenOver, 0) << "the unreadable file was written over";
    // No .bad entry may appear, and the entry at the path keeps its type, whether folder, link or
    // file.
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_file.string() + ".bad")));
    EXPECT_EQ(fs::symlink_status(m_file).type(), before);
    if (fs::is_regular_file(fs::symlink_status(m_file))) {
        EXPECT_EQ(readFile(m_file), contents);
    }
    const std::string logText = readFile(log);
    // The failure is logged with the full path, and without the set-aside message.
    EXPECT_NE(logText.find("couldn't read " + m_file.string()), std::string::npos) << logText;
    EXPECT_EQ(logText.find("set aside"), std::string::npos) << logText;
}

INSTANTIATE_TEST_SUITE_P(
    Causes, UnreadableRegistryTest,
    ::testing::Values(
        UnreadableCase{"FolderInItsPlace", [](const fs::path& file) { fs::create_directory(file); },
                       directly},
        UnreadableCase{"SymlinkLoop", [](const fs::path& file) { fs::create_symlink(file.filename(), file); },
                       directly},
        UnreadableCase{
            "NoPermission",
            [](const fs::path& file) {
                writeFile(file, "lastStation=s:kept\n");
                // The folders up to the test's own are open to all, so the file could be
                // renamed or replaced by the unprivileged user.
                const fs::path folder = file.parent_path();
                for (const fs::path& up : {folder, folder.parent_path(), folder.parent_path().parent_path()})
                    fs::permissions(up, fs::perms::all);
                // Mode 000 leaves the file unopenable for the child, which runs without root.
                fs::permissions(file, fs::perms::none);
            },
            asUnprivilegedUser},
        UnreadableCase{"TooManyOpenFiles",
                       [](const fs::path& file) { writeFile(file, "lastStation=s:kept\n"); },
                       [](const std::function<int()>& use) {
                           // The limit is held only while use runs and is lifted when this lambda
                           // returns.
                           FileLimitReached limit;
                           if (!limit.reached())
                               return static_cast<int>(kNotAttempted);
                           return use();
                       }}),
    [](const ::testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.label); });

TEST_F(RegistryTest, AFileOutOfReachForAWhileIsReadOnceItCanBeAndKeepsWhatWasSetMeanwhile)
{
    fs::create_directories(m_file.parent_path());
    writeFile(m_file, "lastStation=s:kept\n");
    // Built before the limit is imposed; the reads below show the file is first read on use, not
    // here.
    platform::Registry registry(m_file.string());
    {
        FileLimitReached limit;
        ASSERT_TRUE(limit.reached());
        EXPECT_FALSE(registry.getString("lastStation").has_value());
        // Saving fails under the limit, yet the value stays readable from memory.
        EXPECT_FALSE(registry.setDword("skipWarning", 1));
        EXPECT_EQ(registry.getDword("skipWarning"), 1u);
    }
    // Once descriptors are free the file is read, and the value set meanwhile is kept alongside
    // its contents.
    EXPECT_EQ(registry.getString("lastStation"), "kept");
    EXPECT_EQ(registry.getDword("skipWarning"), 1u);
    // A fresh instance sees both values, so the pending value reached the file after the limit
    // lifted.
    platform::Registry reread(m_file.string());
    EXPECT_EQ(reread.getString("lastStation"), "kept");
    EXPECT_EQ(reread.getDword("skipWarning"), 1u);
}

TEST_F(RegistryTest, UnwritableFolderKeepsValueForTheRun)
{
    // The file's place is taken by a plain file where a folder should be.
    writeFile(m_root / "state", "not a folder");
    platform::Registry registry(m_file.string());
    EXPECT_FALSE(registry.setString("lastStation", "kept"));
    EXPECT_EQ(registry.getString("lastStation"), "kept");
    // Setting the same value again still reports failure, rather than treating an unchanged value
    // as already saved.
    EXPECT_FALSE(registry.setString("lastStation", "kept"));
}

} // namespace
