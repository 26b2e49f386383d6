#include "app/desktop/SignalWatch.h"

#include "base/Messages.h"
#include "platform/MessageQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kQuitTaken = 7;

// One request to stop, sent twice at once as `timeout` sends it (to the program and to its group),
// is still one request: the program goes its normal way out. A second request a while later is the
// listener asking again, and ends the program at once with the signal's status. Each case runs in a
// child of its own, since watching signals blocks them for the rest of the process.
TEST(SignalWatch, OnlyARequestMadeAgainLaterEndsTheProgramAtOnce)
{
    struct Case
    {
        std::chrono::milliseconds pause;
        int status;
    };
    for (const Case& c :
         {Case{std::chrono::milliseconds(0), kQuitTaken}, Case{std::chrono::seconds(3), 128 + SIGTERM}}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::MessageQueue queue;
            watchSignals(&queue, WM_QUIT);
            ::kill(::getpid(), SIGTERM);
            platform::Message message;
            while (!queue.peek(message))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(c.pause);
            ::kill(::getpid(), SIGTERM);
            // Time for the watcher to act on the second one, were it to.
            std::this_thread::sleep_for(std::chrono::seconds(3));
            ::_exit(message.message == WM_QUIT ? kQuitTaken : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status) << "pause " << c.pause.count() << " ms";
    }
}

} // namespace
