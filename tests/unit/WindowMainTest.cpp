#include "app/WindowMain.h"

#include "app/SignalWatch.h"
#include "base/Settings.h"
#include "platform/MessageQueue.h"
#include "platform/SingleInstance.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// A second start steps aside for the running one; on its way out it must not leave signals posted to
// the queue it made, which is gone once it returns.
TEST(WindowMain, ASecondStartLeavesNoSignalWatchBehind)
{
    TempFolder runtime;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> previous = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    {
        platform::MessageQueue runningQueue;
        const std::unique_ptr<platform::SingleInstance> running =
            platform::SingleInstance::acquire(runningQueue);
        ASSERT_NE(running, nullptr);

        EXPECT_EQ(runWindowClient(Settings::load({})), std::optional<int>(0));
        EXPECT_FALSE(signalsWatched());
    }
    if (previous)
        ::setenv("XDG_RUNTIME_DIR", previous->c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
