/*
 * Tests that SingleInstance lets only one copy of a named program run per runtime folder, and that
 * a later start wakes the running copy instead. The fixture points XDG_RUNTIME_DIR at a fresh
 * temporary folder, so each test's lock and socket files are its own. The running copy listens on
 * a socket file beside its lock file; the tests check both files' modes and connect to the socket
 * as a client would. Each raise reaches the running copy's queue as UM_RAISE_WINDOW.
 */
#include "platform/SingleInstance.h"

#include "platform/MessageQueue.h"

#include "base/Messages.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using platform::SingleInstance;

// Long enough that a missing message is a fault, not a slow machine.
constexpr auto kPatience = 20s;

// Points XDG_RUNTIME_DIR somewhere (or nowhere) for one test.
class ScopedRuntimeDir
{
public:
    explicit ScopedRuntimeDir(const char* value)
    {
        // Keeps the earlier value so the destructor can restore it; if there was none, the
        // destructor unsets the variable rather than leaving it set to an empty string.
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            m_old = old;
        if (value)
            ::setenv("XDG_RUNTIME_DIR", value, 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    ~ScopedRuntimeDir()
    {
        if (m_old)
            ::setenv("XDG_RUNTIME_DIR", m_old->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

private:
    std::optional<std::string> m_old;
};

// Builds a Unix socket address for a filesystem path, for both connecting and binding.
sockaddr_un addressOf(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed first and at most sizeof - 1 bytes are copied, so sun_path always ends
    // in a zero byte; a longer path is cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

// Connects to the running copy's socket and sends bytes, as another program might. With
// waitForClose it then waits until the running copy has closed the connection, by which time it
// has posted whatever the bytes asked for.
bool sendRaw(const std::string& socketPath, const std::string& bytes, bool waitForClose = false)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(socketPath);
    // Gives false when nothing accepts the connection, which is how the crash test proves a
    // leftover socket file has no listener.
    const bool sent =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    if (sent && waitForClose) {
        ::shutdown(fd, SHUT_WR);
        char buffer[16];
        while (::recv(fd, buffer, sizeof(buffer), 0) > 0) {
        }
    }
    ::close(fd);
    return sent;
}

mode_t modeOf(const std::string& path)
{
    struct stat info
    {
    };
    // Only the permission, setuid, setgid and sticky bits are compared; a missing path gives 0, so
    // its mode check fails instead of stopping the test.
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class SingleInstanceTest : public testing::Test
{
protected:
    TempFolder m_folder;
    // Declared after m_folder on purpose: members are built in declaration order, so the folder
    // exists before its path is taken.
    ScopedRuntimeDir m_runtime{m_folder.path().c_str()};
    platform::MessageQueue m_queue;
};

TEST_F(SingleInstanceTest, ASecondStartStepsAsideAndRaisesTheFirst)
{
    const std::unique_ptr<SingleInstance> first = SingleInstance::acquire(m_queue, "velmara");
    ASSERT_TRUE(first);
    EXPECT_EQ(modeOf(m_folder.file("velmara.lock")), 0600u);
    EXPECT_EQ(modeOf(m_folder.file("velmara.sock")), 0600u);

    platform::MessageQueue secondQueue;
    // The second acquire must fail and, while failing, send a raise over the socket to the first
    // copy's queue, not to its own.
    EXPECT_FALSE(SingleInstance::acquire(secondQueue, "velmara"));
    platform::Message message;
    ASSERT_TRUE(m_queue.get(message, kPatience));
    EXPECT_EQ(message.message, UM_RAISE_WINDOW);
    EXPECT_FALSE(secondQueue.peek(message));

    // Another name is another program.
    EXPECT_TRUE(SingleInstance::acquire(secondQueue, "velmara-other"));
}

TEST_F(SingleInstanceTest, TheNextStartAfterAnOrderlyExitRunsAndCanBeRaised)
{
    // The handle is destroyed at once, as in an orderly exit; its socket file must be gone.
    SingleInstance::acquire(m_queue, "velmara").reset();
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("velmara.sock")));

    platform::MessageQueue nextQueue;
    const std::unique_ptr<SingleInstance> next = SingleInstance::acquire(nextQueue, "velmara");
    ASSERT_TRUE(next);
    EXPECT_FALSE(SingleInstance::acquire(m_queue, "velmara"));
    platform::Message message;
    ASSERT_TRUE(nextQueue.get(message, kPatience));
    EXPECT_EQ(message.message, UM_RAISE_WINDOW);
}

TEST_F(SingleInstanceTest, ACrashedRunsLockFileAndSocketDoNotStopTheNextStart)
{
    // What a killed copy leaves: its lock file (the lock itself died with it) and a socket file that
    // nobody listens on.
    m_folder.write("velmara.lock", "");
    const int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = addressOf(m_folder.file("velmara.sock"));
    // Binding creates the socket file, and closing without ever listening leaves a file that
    // refuses connections, as after a killed run.
    ASSERT_EQ(::bind(dead, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(dead);
    ASSERT_FALSE(sendRaw(m_folder.file("velmara.sock"), "raise\n"));

    const std::unique_ptr<SingleInstance> first = SingleInstance::acquire(m_queue, "velmara");
    ASSERT_TRUE(first);
    platform::MessageQueue secondQueue;
    EXPECT_FALSE(SingleInstance::acquire(secondQueue, "velmara"));
    platform::Message message;
    ASSERT_TRUE(m_queue.get(message, kPatience));
    EXPECT_EQ(message.message, UM_RAISE_WINDOW);
}

TEST_F(SingleInstanceTest, OnlyARaiseLineRaises)
{
    const std::unique_ptr<SingleInstance> first = SingleInstance::acquire(m_queue, "velmara");
    ASSERT_TRUE(first);
    struct Case
    {
        std::string bytes;
        int raises;
    };
    const Case cases[] = {
        {"raise\n", 1},   {"raise", 1},
        {"raise\r\n", 1}, {"raise\nraise\n", 2},
        {"\nraise\n", 1}, {"", 0},
        {"rais\n", 0},    {"raise now\n", 0},
        {"RAISE\n", 0},   {std::string(300, 'x') + "\nraise\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // Waiting for the close means every raise these bytes asked for is already queued, so peek
        // can count them without a timeout.
        ASSERT_TRUE(sendRaw(m_folder.file("velmara.sock"), c.bytes, true));
        int raises = 0;
        platform::Message message;
        while (m_queue.peek(message)) {
            EXPECT_EQ(message.message, UM_RAISE_WINDOW);
            ++raises;
        }
        EXPECT_EQ(raises, c.raises);
    }
}

TEST(SingleInstanceFolderTest, WithoutARuntimeFolderAPrivateOneInTmpIsUsed)
{
    const ScopedRuntimeDir unset(nullptr);
    const std::string folder = SingleInstance::runtimeFolder();
    // With no XDG_RUNTIME_DIR, the folder is named after the effective user id and must be private
    // to that user.
    EXPECT_EQ(folder, "/tmp/velmara-" + std::to_string(::geteuid()));
    EXPECT_EQ(modeOf(folder), 0700u);

    // The process id keeps concurrent test runs from sharing a lock in the shared /tmp folder,
    // which TempFolder does not clean up; the lock file is unlinked by hand afterwards.
    const std::string name = "velmara-test-" + std::to_string(::getpid());
    platform::MessageQueue queue;
    {
        const std::unique_ptr<SingleInstance> held = SingleInstance::acquire(queue, name);
        ASSERT_TRUE(held);
        EXPECT_EQ(modeOf(folder + "/" + name + ".lock"), 0600u);
        EXPECT_FALSE(SingleInstance::acquire(queue, name));
    }
    ::unlink((folder + "/" + name + ".lock").c_str());
}

} // namespace
