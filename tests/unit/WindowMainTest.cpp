#include "app/window/WindowMain.h"

#include "app/desktop/SignalWatch.h"
#include "base/Settings.h"
#include "platform/MessageQueue.h"
#include "platform/SingleInstance.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the child reports through its exit status.
enum Outcome : int
{
    kLeftNoWatch = 0,
    kNoLock = 2,
    kDidNotStepAside = 3,
    kWatchLeftBehind = 4,
};

// A second start steps aside for the running one; on its way out it must not leave signals posted to
// the queue it made, which is gone once it returns. Run in a child of its own, since watching signals
// blocks them for the rest of the process.
TEST(WindowMain, ASecondStartLeavesNoSignalWatchBehind)
{
    TempFolder runtime;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        platform::MessageQueue runningQueue;
        const std::unique_ptr<platform::SingleInstance> running =
            platform::SingleInstance::acquire(runningQueue);
        if (!running)
            ::_exit(kNoLock);
        if (runWindowClient(Settings::load({})) != std::optional<int>(0))
            ::_exit(kDidNotStepAside);
        ::_exit(signalsWatched() ? kWatchLeftBehind : kLeftNoWatch);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kLeftNoWatch);
}

} // namespace
