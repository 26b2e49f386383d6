/*
 * Exercises platform::MessageQueue from the tests' side: post and postQuit enqueue messages from
 * any thread, get waits up to a timeout, and peek takes a message without waiting. setTimer and
 * killTimer manage periodic WM_TIMER messages keyed by id, and a wake hook runs after each post or
 * timer change. The tests check per-thread ordering under concurrent posting, that a blocked get
 * wakes for a post or a newly set timer, that many missed periods collapse into one tick per timer
 * behind posted messages, and that killing a timer drops its pending tick.
 */
#include "platform/MessageQueue.h"

#include "base/Messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Long enough that a missing message is a fault, not a slow machine.
constexpr auto kPatience = 10s;

// Each poster tags its messages with WM_USER plus its index and sends i in wParam and -i in
// lParam, so order can be checked per thread without assuming any order across threads; for
// example, the third post of thread 1 is (WM_USER + 1, 2, -2).
TEST(MessageQueueTest, PostsFromManyThreadsAllArriveInOrderPerThread)
{
    constexpr int kThreads = 4;
    constexpr int kPostsEach = 2000;
    platform::MessageQueue queue;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&queue, t] {
            for (int i = 0; i < kPostsEach; ++i)
                queue.post(WM_USER + t, static_cast<std::uintptr_t>(i), -i);
        });
    }
    // nextExpected[t] counts what has arrived from thread t, so a skipped, repeated or reordered
    // message shows up as a wParam or lParam mismatch.
    std::vector<int> nextExpected(kThreads, 0);
    for (int received = 0; received < kThreads * kPostsEach; ++received) {
        platform::Message message;
        ASSERT_TRUE(queue.get(message, kPatience)) << "after " << received << " messages";
        const int thread = static_cast<int>(message.message - WM_USER);
        ASSERT_GE(thread, 0);
        ASSERT_LT(thread, kThreads);
        ASSERT_EQ(message.wParam, static_cast<std::uintptr_t>(nextExpected[thread]));
        ASSERT_EQ(message.lParam, -nextExpected[thread]);
        ++nextExpected[thread];
    }
    for (std::thread& poster : posters)
        poster.join();
    // The loop stops after exactly 4 × 2000 messages, so peek finding nothing more shows no
    // message was delivered twice.
    platform::Message extra;
    EXPECT_FALSE(queue.peek(extra));
}

TEST(MessageQueueTest, EmptyQueueTimesOut)
{
    platform::MessageQueue queue;
    platform::Message message;
    EXPECT_FALSE(queue.peek(message));
    EXPECT_FALSE(queue.get(message, 20ms));
    // Zero and negative timeouts must return false at once rather than block.
    EXPECT_FALSE(queue.get(message, 0ms));
    EXPECT_FALSE(queue.get(message, -5ms));
    // milliseconds::max() is what the queue reports when no timer is set.
    EXPECT_EQ(queue.timeUntilNextTimer(), std::chrono::milliseconds::max());
}

TEST(MessageQueueTest, BlockedGetWakesForAPostOrANewTimer)
{
    platform::MessageQueue queue;
    std::thread poster([&queue] {
        std::this_thread::sleep_for(20ms);
        queue.post(UM_TRACKS_DONE, 100000, 7);
    });
    platform::Message message;
    ASSERT_TRUE(queue.get(message, kPatience));
    poster.join();
    EXPECT_EQ(message.message, UM_TRACKS_DONE);
    EXPECT_EQ(message.wParam, 100000u);
    EXPECT_EQ(message.lParam, 7);

    // A getter already waiting with no timer must notice one set from another thread.
    std::thread timerSetter([&queue] {
        std::this_thread::sleep_for(20ms);
        queue.setTimer(IDLE_TIMER_ID, 10ms);
    });
    // With an unbounded timeout only the timer can end this wait, so a getter that missed the new
    // timer would hang here instead of failing.
    ASSERT_TRUE(queue.get(message, std::chrono::milliseconds::max()));
    timerSetter.join();
    EXPECT_EQ(message.message, WM_TIMER);
    EXPECT_EQ(message.wParam, IDLE_TIMER_ID);
}

TEST(MessageQueueTest, TimerTicksUntilKilled)
{
    platform::MessageQueue queue;
    queue.setTimer(100, 10ms);
    // Compared with LE because some of the 10ms may already have passed.
    EXPECT_LE(queue.timeUntilNextTimer(), 10ms);
    for (int tick = 0; tick < 3; ++tick) {
        platform::Message message;
        ASSERT_TRUE(queue.get(message, kPatience));
        EXPECT_EQ(message.message, WM_TIMER);
        EXPECT_EQ(message.wParam, 100u);
    }

    // Let a tick fall due, then kill: the pending tick must go with the timer.
    std::this_thread::sleep_for(50ms);
    queue.killTimer(100);
    platform::Message message;
    EXPECT_FALSE(queue.peek(message));
    EXPECT_FALSE(queue.get(message, 50ms));
    EXPECT_EQ(queue.timeUntilNextTimer(), std::chrono::milliseconds::max());
}

TEST(MessageQueueTest, SettingAnIdAgainRestartsItWithTheNewPeriod)
{
    platform::MessageQueue queue;
    queue.setTimer(200, 10ms);
    // Setting id 200 again with 1h replaces the 10ms period; an empty peek after 50ms shows the
    // old schedule produced no tick.
    queue.setTimer(200, 1h);
    std::this_thread::sleep_for(50ms);
    platform::Message message;
    EXPECT_FALSE(queue.peek(message));
    EXPECT_GT(queue.timeUntilNextTimer(), 1min);

    queue.setTimer(200, 10ms);
    ASSERT_TRUE(queue.get(message, kPatience));
    EXPECT_EQ(message.message, WM_TIMER);
    EXPECT_EQ(message.wParam, 200u);
}

// Ten periods per timer would be 20 ticks, but peek must yield the two posts first and then
// exactly one WM_TIMER for each id, 4 messages in all. timeUntilNextTimer reads 0 while ticks are
// due and positive once they are taken, so taking a tick reschedules its timer.
TEST(MessageQueueTest, SlowGetterSeesOneTickPerTimerAfterPostedMessages)
{
    platform::MessageQueue queue;
    queue.setTimer(2, 50ms);
    queue.setTimer(3, 50ms);
    // Ten periods pass unread.
    std::this_thread::sleep_for(500ms);
    queue.post(UM_STATIONS_DONE, 1);
    queue.post(UM_STATIONS_DONE, 2);
    EXPECT_EQ(queue.timeUntilNextTimer(), 0ms);

    std::vector<platform::Message> taken;
    platform::Message message;
    while (queue.peek(message))
        taken.push_back(message);
    ASSERT_EQ(taken.size(), 4u);
    EXPECT_EQ(taken[0].message, UM_STATIONS_DONE);
    EXPECT_EQ(taken[0].wParam, 1u);
    EXPECT_EQ(taken[1].message, UM_STATIONS_DONE);
    EXPECT_EQ(taken[1].wParam, 2u);
    EXPECT_EQ(taken[2].message, WM_TIMER);
    EXPECT_EQ(taken[3].message, WM_TIMER);
    EXPECT_NE(taken[2].wParam, taken[3].wParam);
    EXPECT_GT(queue.timeUntilNextTimer(), 0ms);
}

TEST(MessageQueueTest, WakeHookRunsOutsideTheLockOnPostAndSetTimer)
{
    platform::MessageQueue queue;
    // Atomic because the hook runs on the posting thread.
    std::atomic<int> wakes = 0;
    // The hook calls back into the queue, as a back end may; inside the lock this would deadlock.
    queue.setWakeHook([&] {
        (void)queue.timeUntilNextTimer();
        ++wakes;
    });
    // Joined before the check so the hook has finished by the time wakes is read.
    std::thread([&queue] { queue.post(UM_FEEDBACK_DONE); }).join();
    EXPECT_EQ(wakes, 1);
    // A 1h timer brings no tick during the test but must still run the hook.
    queue.setTimer(5, 1h);
    EXPECT_EQ(wakes, 2);
    queue.postQuit(3);
    EXPECT_EQ(wakes, 3);

    platform::Message message;
    // Only two messages arrive, the post and then WM_QUIT, whose wParam carries the value given to
    // postQuit.
    ASSERT_TRUE(queue.get(message, kPatience));
    EXPECT_EQ(message.message, UM_FEEDBACK_DONE);
    ASSERT_TRUE(queue.get(message, kPatience));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 3u);
}

} // namespace
