/*
 * Checks how WMPPlayer turns status texts and play-state numbers into events without any media
 * setup. classifyStatus sorts a text by its exact leading word, and onStatusText and onPlayState
 * are fed by hand, as the bus would feed them. A RecordingPlayerEvents fixture collects callback
 * names in calls and repainted texts in statuses, so each test compares those two lists. Errors
 * are reported once per URL and never repainted, a pause only changes the text, and any other text
 * means waiting.
 */
#include "player/WMPPlayer.h"

#include "platform/MessageQueue.h"
#include "tests/support/RecordingPlayerEvents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Kind = WMPPlayer::StatusKind;
using Calls = std::vector<std::string>;

struct PrefixCase
{
    const char* text;
    Kind kind;
};

TEST(WMPPlayerClassifyStatusTest, SortsByPrefixAlone)
{
    // The match is case-sensitive, anchored at the first byte and needs the whole word: "Erro",
    // "error" and " Error" fall to Other, while anything after "Error", "Playing" or "Paused" is
    // ignored. The empty string is Other here, though onStatusText treats it as an error (see
    // EveryErrorFormReportsAnError).
    const PrefixCase cases[] = {
        {"Error", Kind::Error},
        {"Error: Could not open resource for reading.", Kind::Error},
        {"Erro", Kind::Other},
        {"error", Kind::Other},
        {" Error", Kind::Other},
        {"Playing", Kind::Playing},
        {"Playing 'Some Song'", Kind::Playing},
        {"Play", Kind::Other},
        {"playing", Kind::Other},
        {"Paused", Kind::Paused},
        {"Pause", Kind::Other},
        {"Buffering (40%)", Kind::Other},
        {"Connecting", Kind::Other},
        {"Stopped", Kind::Other},
        {"", Kind::Other},
    };
    // The quoted text in the failure message shows which case failed, leading spaces and the empty
    // one included.
    for (const PrefixCase& c : cases)
        EXPECT_EQ(WMPPlayer::classifyStatus(c.text), c.kind) << '"' << c.text << '"';
}

// A player that was never set up: the texts and play states are fed by hand, as the bus would.
class WMPPlayerStatusTest : public ::testing::Test
{
protected:
    // The recorder is pointed at this player before any test body runs.
    WMPPlayerStatusTest() { events.player = &player; }

    platform::MessageQueue queue;
    RecordingPlayerEvents events;
    // Declared after queue and events, so both already exist when the player is built from them.
    WMPPlayer player{queue, events, "fakesink"};
};

TEST_F(WMPPlayerStatusTest, StartsIdleWithTheErrorText)
{
    // Before any status arrives, the text is "Error" and every flag is false, so an untouched
    // player reads as failed and idle.
    EXPECT_EQ(player.statusText(), "Error");
    EXPECT_FALSE(player.isActive());
    EXPECT_FALSE(player.isBuffering());
    EXPECT_FALSE(player.isPaused());
    EXPECT_FALSE(player.urlTaken());
}

TEST_F(WMPPlayerStatusTest, PlayingAfterBufferingMarksPlayedOnceAndEndsBuffering)
{
    player.onStatusText("Connecting");
    player.onStatusText("Buffering (40%)");
    EXPECT_TRUE(player.isBuffering());
    player.onStatusText("Playing");

    EXPECT_FALSE(player.isBuffering());
    // Each text that is neither playing, paused nor an error reports "waiting", so two in a row
    // give two. "Playing" gives "started" once, and all three texts are repainted.
    EXPECT_EQ(events.calls, (Calls{"waiting", "waiting", "started"}));
    EXPECT_EQ(events.statuses, (Calls{"Connecting", "Buffering (40%)", "Playing"}));
}

TEST_F(WMPPlayerStatusTest, PausedOnlyChangesTheText)
{
    player.onStatusText("Buffering (10%)");
    // Cleared so that only the calls caused by the pause are checked.
    events.calls.clear();

    player.onStatusText("Paused");
    EXPECT_TRUE(events.calls.empty());
    EXPECT_TRUE(player.isBuffering()) << "a pause must not end the waiting display";
    EXPECT_EQ(player.statusText(), "Paused");

    player.onStatusText("Playing");
    player.onStatusText("Paused");
    // Playing ends buffering and reports started. The second pause adds no call but is still the
    // last repainted text.
    EXPECT_EQ(events.calls, Calls{"started"});
    EXPECT_FALSE(player.isBuffering());
    EXPECT_EQ(events.statuses.back(), "Paused");
}

TEST_F(WMPPlayerStatusTest, AnyOtherTextSetsBufferingAndMarksWaiting)
{
    for (const char* text : {"Stopped", "Ready", "Opening media", "Buffering (0%)", "Transitioning"}) {
        // Playing comes first, so each loop starts from a non-buffering state and the waiting call
        // comes from that text alone.
        player.onStatusText("Playing");
        events.calls.clear();
        player.onStatusText(text);
        EXPECT_TRUE(player.isBuffering()) << text;
        EXPECT_EQ(events.calls, Calls{"waiting"}) << text;
        EXPECT_EQ(player.statusText(), text);
    }
}

TEST_F(WMPPlayerStatusTest, ErrorsAreReportedOncePerUrlWithoutARepaint)
{
    // playFromURL makes the player active even without setup.
    player.playFromURL("http://127.0.0.1:9/song.ogg");
    ASSERT_TRUE(player.isActive());

    // The first error text ends activity and reports error. The following "Error" and "" are
    // swallowed, and none of the three reaches statuses.
    player.onStatusText("Error: Not Found");
    EXPECT_FALSE(player.isActive());
    player.onStatusText("Error");
    player.onStatusText("");

    EXPECT_EQ(events.calls, Calls{"error"});
    EXPECT_TRUE(events.statuses.empty());
}

TEST_F(WMPPlayerStatusTest, EveryErrorFormReportsAnError)
{
    for (const char* text : {"Error", "Error: Internal data stream error.", ""}) {
        // Each text gets a fresh queue, recorder and player, since one player reports only one
        // error.
        platform::MessageQueue ownQueue;
        RecordingPlayerEvents ownEvents;
        WMPPlayer fresh(ownQueue, ownEvents, "fakesink");
        fresh.onStatusText(text);
        EXPECT_EQ(ownEvents.calls, Calls{"error"}) << '"' << text << '"';
        // The text is kept as given, even when it is empty.
        EXPECT_EQ(fresh.statusText(), text);
    }
}

TEST_F(WMPPlayerStatusTest, LongStatusIsCutAtCharactersNotBytes)
{
    std::string text = "Buffering ";
    // 300 two-byte characters follow the 10-byte ASCII prefix, far more than kMaxStatusLength
    // characters.
    for (int i = 0; i < 300; ++i)
        text += "\xC3\xA9"; // é, two bytes in UTF-8
    player.onStatusText(text);

    const std::string kept = player.statusText();
    // The limit counts characters: the 10 ASCII ones plus (kMaxStatusLength - 10) two-byte ones. A
    // limit of 100, for example, would keep 10 + 2*90 = 190 bytes, with no character split.
    EXPECT_EQ(kept.size(), 10 + 2 * (WMPPlayer::kMaxStatusLength - 10));
    // The kept bytes must be an exact prefix of the input.
    EXPECT_EQ(kept, text.substr(0, kept.size()));
    EXPECT_EQ(events.calls, Calls{"waiting"});
}

TEST_F(WMPPlayerStatusTest, OnlyMediaEndedMovesToTheNextTrack)
{
    player.playFromURL("http://127.0.0.1:9/song.ogg");
    // Every state from 0 to 12 except media-ended must leave the player active and report nothing.
    for (int state = 0; state <= 12; ++state) {
        if (state != WMPPlayer::kPlayStateMediaEnded)
            player.onPlayState(state);
    }
    EXPECT_TRUE(events.calls.empty());
    EXPECT_TRUE(player.isActive());

    // Only media-ended reports next and clears activity.
    player.onPlayState(WMPPlayer::kPlayStateMediaEnded);
    EXPECT_EQ(events.calls, Calls{"next"});
    EXPECT_FALSE(player.isActive());
}

TEST_F(WMPPlayerStatusTest, HandOverWithoutSetupFinishesAndReportsNothing)
{
    player.playFromURL("http://127.0.0.1:9/song.ogg");
    EXPECT_TRUE(player.isActive());
    // The hand-over finishes on its own time, so urlTaken is polled every 5 ms for up to 10 s.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!player.urlTaken() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(player.urlTaken());
    platform::Message message;
    // Without setup, the hand-over must post nothing to the queue.
    EXPECT_FALSE(queue.peek(message));
}

TEST_F(WMPPlayerStatusTest, ControlsBeforeSetupFailAndVolumeIsLeftAlone)
{
    player.setVolume(50);
    // linearVolume stays at -1.0, so setVolume before setup changed nothing.
    EXPECT_EQ(player.linearVolume(), -1.0);
    EXPECT_FALSE(player.play());
    EXPECT_FALSE(player.pause());
    EXPECT_FALSE(player.isPaused());
    // stop and close must be callable before setup and only need to leave the player inactive.
    player.stop();
    player.close();
    EXPECT_FALSE(player.isActive());
}

} // namespace
