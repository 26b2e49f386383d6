/*
 * Exercises WMPPlayer end to end on real GStreamer pipelines ending in fakesink. Vorbis tones are
 * written once per suite and played both from file URLs and from a loopback HTTP server that can
 * also trickle data or refuse to seek. Each test acts as the UI thread: it pumps the MessageQueue,
 * hands every UM_PLAYER_EVENT to handlePendingEvents, and checks the calls and statuses
 * RecordingPlayerEvents kept. Probes on the audio sink's pad measure what a listener would hear,
 * with SinkTap for timing and LevelTap for loudness. The player's per-test log is printed
 * alongside the records when a test fails.
 */
#include "player/WMPPlayer.h"

#include "base/DebugLog.h"
#include "base/Messages.h"
#include "platform/MessageQueue.h"
#include "tests/integration/LoopbackServer.h"
#include "tests/support/RecordingPlayerEvents.h"
#include "tests/support/TempFolder.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough that a missing report is a fault, not a slow machine.
constexpr auto kPatience = 20s;
// How long to keep handling events to catch reports that must not come.
constexpr auto kSettle = 600ms;
// Long past the end of a one-second file played without clock sync.
constexpr auto kDecodeTime = 1500ms;
// Under /slow/, at most 1024 bytes every 40 ms, which is about 25 KB/s.
constexpr auto kTrickleDelay = 40ms;

// Writes an Ogg Vorbis tone of tenths / 10 seconds with the same elements a packager would use.
void writeTone(const std::string& path, int tenths)
{
    // 4410 samples per buffer at 44100 Hz make each buffer 0.1 s long, so tenths buffers last
    // tenths / 10 seconds: 10 gives the one-second file and 20 the two-second one.
    const std::string description =
        "audiotestsrc num-buffers=" + std::to_string(tenths) +
        " samplesperbuffer=4410 ! audio/x-raw,rate=44100,channels=1 ! audioconvert"
        " ! vorbisenc ! oggmux ! filesink location=\"" +
        path + "\"";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // gst_parse_launch can return a pipeline together with a recoverable error; only a null
    // pipeline is fatal, and the error is cleared either way.
    if (!pipeline)
        throw std::runtime_error(std::string("cannot build the encoder: ") + (error ? error->message : ""));
    g_clear_error(&error);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Blocks for up to 30 s for end of stream or an error; a timeout returns null, which counts as
    // not ended.
    GstMessage* done = gst_bus_timed_pop_filtered(
        bus, 30 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ended = done && GST_MESSAGE_TYPE(done) == GST_MESSAGE_EOS;
    if (done)
        gst_message_unref(done);
    gst_object_unref(bus);
    // The pipeline goes back to the NULL state before the last unref, so the file sink closes its
    // file.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (!ended)
        throw std::runtime_error("encoding " + path + " did not finish");
}

// Serves a folder over loopback HTTP, with Range requests, as the service's audio host would; under
// /slow/ the same files trickle out a kilobyte at a time, as over a poor connection.
class LoopbackFileServer
{
public:
    explicit LoopbackFileServer(const std::string& folder)
    {
        httplib::Server& server = m_server.server();
        // cpp-httplib serves static files under / with Range support, which makes these URLs
        // seekable.
        server.set_mount_point("/", folder);
        // A connection kept alive holds stop() for the whole keep-alive time.
        server.set_keep_alive_max_count(1);
        // Called for every request on the server's worker threads, which is why the counter is
        // atomic.
        server.set_logger([this](const httplib::Request&, const httplib::Response&) { ++m_iRequests; });
        server.Get(
            R"(/slow/([\w.-]+))", [folder](const httplib::Request& request, httplib::Response& response) {
                // The whole file is read for each request and shared with the provider lambda,
                // which outlives this handler.
                auto body =
                    std::make_shared<std::string>(TempFolder::read(folder + "/" + request.matches[1].str()));
                // An empty read is answered with 404, so absent names fail here just as they do
                // under /.
                if (body->empty()) {
                    response.status = 404;
                    return;
                }
                // The length is known up front, and httplib calls the provider again with offset
                // advanced by what was written; a file of N KiB therefore takes about N × 40 ms.
                response.set_content_provider(
                    body->size(), "audio/ogg",
                    [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                        std::this_thread::sleep_for(kTrickleDelay);
                        sink.write(body->data() + offset, std::min<std::size_t>(length, 1024));
                        return true;
                    });
            });
        // The same files sent in chunks of unknown total, so the stream cannot seek: Ogg over a
        // seekable stream is first scanned for its length, and when that scan's flush comes after
        // the next track's pads are out it resets the running time at the sink, a GStreamer race a
        // loaded machine hits now and then that would hide the gap being measured.
        server.Get(R"(/unseekable/([\w.-]+))", [folder](const httplib::Request& request,
                                                        httplib::Response& response) {
            auto body =
                std::make_shared<std::string>(TempFolder::read(folder + "/" + request.matches[1].str()));
            // No length is announced: each call writes up to 16 KiB starting at offset, and
            // sink.done() ends the body. An empty file ends at once with an empty body.
            response.set_chunked_content_provider(
                "audio/ogg", [body](std::size_t offset, httplib::DataSink& sink) {
                    if (offset < body->size())
                        sink.write(body->data() + offset,
                                   std::min<std::size_t>(body->size() - offset, 16 * 1024));
                    else
                        sink.done();
                    return true;
                });
        });
        m_server.start();
    }

    std::string url(const std::string& name) const { return m_server.url("/" + name); }
    int requests() const { return m_iRequests; }

private:
    std::atomic<int> m_iRequests{0};
    LoopbackServer m_server;
};

class WMPPlayerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Initialises GStreamer once, before any encoding or player; the files then last for the
        // whole suite.
        gst_init(nullptr, nullptr);
        s_folder = std::make_unique<TempFolder>();
        writeTone(s_folder->file("one-second.ogg"), 10);
        writeTone(s_folder->file("two-seconds.ogg"), 20);
        // 64 KiB of 'x' under an .ogg name, with no Ogg data, for the not-audio cases.
        s_folder->write("not-audio.ogg", std::string(64 * 1024, 'x'));
        s_server = std::make_unique<LoopbackFileServer>(s_folder->path().string());
    }
    static void TearDownTestSuite()
    {
        // The server is destroyed before the folder it serves.
        s_server.reset();
        s_folder.reset();
    }

    // The player's own log of each test, shown when the test fails: a rare failure is then explained
    // by the run that had it.
    void SetUp() override { ASSERT_TRUE(setLogDestination(m_log.file("player.log"))); }
    void TearDown() override
    {
        // The player is destroyed before the log destination is cleared, so its shutdown is still
        // logged.
        m_player.reset();
        setLogDestination("");
        if (HasFailure())
            std::cerr << "Player log:\n"
                      << TempFolder::read(m_log.file("player.log")) << "Calls: " << joined(m_events.calls)
                      << "\nStatuses: " << joined(m_events.statuses) << "\n";
    }
    static std::string joined(const std::vector<std::string>& items)
    {
        std::string text;
        for (const std::string& item : items)
            text += (text.empty() ? "" : ", ") + item;
        return text;
    }

    static std::string fileUrl(const std::string& name) { return "file://" + s_folder->file(name); }
    static std::string httpUrl(const std::string& name) { return s_server->url(name); }

    // The new player is built before the earlier one is destroyed by the assignment; EXPECT rather
    // than ASSERT lets the test go on and report what the player did.
    WMPPlayer& makePlayer(const std::string& sink)
    {
        m_player = std::make_unique<WMPPlayer>(m_queue, m_events, sink);
        m_events.player = m_player.get();
        EXPECT_TRUE(m_player->setup());
        return *m_player;
    }

    // The UI thread's part: hands every player event to the player until done() holds.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds patience = kPatience)
    {
        // The deadline is checked before each 50 ms wait, so a timeout can run up to one wait past
        // patience; messages other than UM_PLAYER_EVENT are taken and ignored.
        const auto deadline = Clock::now() + patience;
        while (!done()) {
            if (Clock::now() >= deadline)
                return false;
            platform::Message message;
            if (m_queue.get(message, 50ms) && message.message == UM_PLAYER_EVENT)
                m_player->handlePendingEvents();
        }
        return true;
    }
    void settle()
    {
        // The predicate is never true, so this always pumps for the full kSettle, catching late
        // reports.
        pumpUntil([] { return false; }, std::chrono::duration_cast<std::chrono::milliseconds>(kSettle));
    }
    bool waitForStatus(const std::string& status)
    {
        return pumpUntil([&] { return m_events.sawStatus(status); });
    }
    bool waitForOutcome()
    {
        return pumpUntil([&] { return m_events.count("next") + m_events.count("error") > 0; });
    }
    std::ptrdiff_t firstIndex(const std::vector<std::string>& list, const std::string& item) const
    {
        // Returns list.size() when item is absent, so an absent item compares as later than any
        // item that is present.
        return std::ranges::find(list, item) - list.begin();
    }

    static std::unique_ptr<TempFolder> s_folder;
    static std::unique_ptr<LoopbackFileServer> s_server;

    TempFolder m_log;
    platform::MessageQueue m_queue;
    RecordingPlayerEvents m_events;
    std::unique_ptr<WMPPlayer> m_player;
};

std::unique_ptr<TempFolder> WMPPlayerTest::s_folder;
std::unique_ptr<LoopbackFileServer> WMPPlayerTest::s_server;

enum class Source
{
    File,
    Http
};

// Lets gtest print the parameter by name in failure messages.
void PrintTo(Source source, std::ostream* out)
{
    *out << (source == Source::File ? "file" : "http");
}

class WMPPlayerSourceTest : public WMPPlayerTest, public ::testing::WithParamInterface<Source>
{
protected:
    static std::string url(const std::string& name)
    {
        // GetParam is static in WithParamInterface, so this static helper can choose file or HTTP
        // from the running test's parameter.
        return GetParam() == Source::File ? fileUrl(name) : httpUrl(name);
    }
};

TEST_P(WMPPlayerSourceTest, PlaysToTheEndAndMovesOnOnce)
{
    WMPPlayer& player = makePlayer("fakesink sync=false");
    // The counter is shared by the whole suite, so only its growth during this test is checked.
    const int requestsBefore = s_server->requests();
    player.playFromURL(url("one-second.ogg"));
    EXPECT_TRUE(player.isActive());

    ASSERT_TRUE(waitForOutcome());
    settle();

    EXPECT_EQ(m_events.count("next"), 1);
    EXPECT_EQ(m_events.count("error"), 0);
    ASSERT_GE(m_events.count("started"), 1);
    EXPECT_LT(firstIndex(m_events.calls, "started"), firstIndex(m_events.calls, "next"));
    ASSERT_FALSE(m_events.statuses.empty());
    EXPECT_EQ(m_events.statuses.front(), "Connecting");
    EXPECT_TRUE(m_events.sawStatus("Playing"));
    EXPECT_FALSE(player.isActive());
    EXPECT_TRUE(player.urlTaken());
    if (GetParam() == Source::Http) {
        EXPECT_GT(s_server->requests(), requestsBefore);
    }
}

// The name generator gives File and Http suffixes in place of indices.
INSTANTIATE_TEST_SUITE_P(Sources, WMPPlayerSourceTest, ::testing::Values(Source::File, Source::Http),
                         [](const auto& info) { return info.param == Source::File ? "File" : "Http"; });

// A named URL to a file that is either absent or not audio, reached over one of the two sources.
struct UnplayableCase
{
    const char* name;
    Source source;
    const char* file;
};

void PrintTo(const UnplayableCase& c, std::ostream* out)
{
    *out << c.name;
}

class WMPPlayerUnplayableTest : public WMPPlayerTest, public ::testing::WithParamInterface<UnplayableCase>
{
};

TEST_P(WMPPlayerUnplayableTest, ReportsExactlyOneError)
{
    WMPPlayer& player = makePlayer("fakesink sync=false");
    const UnplayableCase& c = GetParam();
    player.playFromURL(c.source == Source::File ? fileUrl(c.file) : httpUrl(c.file));

    ASSERT_TRUE(waitForOutcome());
    settle();

    EXPECT_EQ(m_events.count("error"), 1);
    EXPECT_EQ(m_events.count("next"), 0);
    EXPECT_EQ(m_events.count("started"), 0);
    EXPECT_FALSE(player.isActive());
    EXPECT_TRUE(player.urlTaken());
    // The final status text must classify as an error as well.
    EXPECT_EQ(WMPPlayer::classifyStatus(player.statusText()), WMPPlayer::StatusKind::Error)
        << player.statusText();
}

INSTANTIATE_TEST_SUITE_P(Urls, WMPPlayerUnplayableTest,
                         ::testing::Values(UnplayableCase{"MissingFile", Source::File, "absent.ogg"},
                                           UnplayableCase{"FileNotAudio", Source::File, "not-audio.ogg"},
                                           UnplayableCase{"HttpNotFound", Source::Http, "absent.ogg"},
                                           UnplayableCase{"HttpNotAudio", Source::Http, "not-audio.ogg"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WMPPlayerTest, BufferingHoldsPlaybackUntilTheBufferIsFull)
{
    WMPPlayer& player = makePlayer("fakesink sync=false");
    // One second of Vorbis trickled at about 25 KB/s keeps the player waiting for data, so it has
    // to report buffering before it plays.
    player.playFromURL(httpUrl("slow/one-second.ogg"));

    ASSERT_TRUE(waitForOutcome());
    settle();
    EXPECT_EQ(m_events.count("next"), 1);
    EXPECT_EQ(m_events.count("error"), 0);
    const auto buffering = std::ranges::find_if(
        m_events.statuses, [](const std::string& status) { return status.starts_with("Buffering ("); });
    ASSERT_NE(buffering, m_events.statuses.end());
    // The first buffering status must come before the first Playing status.
    EXPECT_LT(buffering - m_events.statuses.begin(), firstIndex(m_events.statuses, "Playing"));
    EXPECT_GE(m_events.count("waiting"), 2);
    EXPECT_GE(m_events.count("started"), 1);
}

TEST_F(WMPPlayerTest, EachUrlGetsItsOwnErrorAndPlayRecoversAfterwards)
{
    makePlayer("fakesink sync=false");
    // Each failing URL is awaited before the next one is handed over, so each error belongs to
    // exactly one URL.
    m_player->playFromURL(httpUrl("absent.ogg"));
    ASSERT_TRUE(pumpUntil([&] { return m_events.count("error") == 1; }));
    m_player->playFromURL(fileUrl("not-audio.ogg"));
    ASSERT_TRUE(pumpUntil([&] { return m_events.count("error") == 2; }));
    m_player->playFromURL(fileUrl("one-second.ogg"));
    ASSERT_TRUE(pumpUntil([&] { return m_events.count("next") == 1; }));
    settle();

    EXPECT_EQ(m_events.count("error"), 2);
    EXPECT_EQ(m_events.count("next"), 1);
    EXPECT_GE(m_events.count("started"), 1);
}

TEST_F(WMPPlayerTest, PauseAndPlayChangeOnlyTheStatus)
{
    WMPPlayer& player = makePlayer("fakesink sync=true");
    player.playFromURL(fileUrl("two-seconds.ogg"));
    ASSERT_TRUE(waitForStatus("Playing"));
    // A snapshot of the calls, compared after pausing: pausing may change statuses but must add no
    // call.
    const auto callsWhilePlaying = m_events.calls;

    ASSERT_TRUE(player.pause());
    EXPECT_TRUE(player.isPaused());
    ASSERT_TRUE(waitForStatus("Paused"));
    EXPECT_EQ(m_events.calls, callsWhilePlaying);
    EXPECT_TRUE(player.isActive());

    ASSERT_TRUE(player.play());
    EXPECT_FALSE(player.isPaused());
    // Waits for the latest status to be Playing, not for the earlier Playing already in the list.
    ASSERT_TRUE(pumpUntil([&] { return m_events.statuses.back() == "Playing"; }));
    EXPECT_FALSE(player.isBuffering());

    // stop and close end playback before the media's end, so neither next nor error may follow.
    player.stop();
    player.close();
    EXPECT_FALSE(player.isActive());
    settle();
    EXPECT_EQ(m_events.count("next"), 0);
    EXPECT_EQ(m_events.count("error"), 0);
}

TEST_F(WMPPlayerTest, PauseBeforePlayingStartsHoldsThePausedStatus)
{
    WMPPlayer& player = makePlayer("fakesink sync=true");
    player.playFromURL(fileUrl("two-seconds.ogg"));
    // Pauses once the URL is taken but before playing is reported.
    ASSERT_TRUE(pumpUntil([&] { return player.urlTaken(); }));
    ASSERT_TRUE(player.pause());

    ASSERT_TRUE(waitForStatus("Paused"));
    settle();
    // After settling, Paused is still the latest status, so nothing that came later overrode it.
    EXPECT_EQ(m_events.statuses.back(), "Paused");
    EXPECT_EQ(m_events.count("next"), 0);

    ASSERT_TRUE(player.play());
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(m_events.count("next"), 1);
}

TEST_F(WMPPlayerTest, StopShowsStoppedAndWaits)
{
    WMPPlayer& player = makePlayer("fakesink sync=true");
    player.playFromURL(fileUrl("two-seconds.ogg"));
    ASSERT_TRUE(waitForStatus("Playing"));
    // Cleared so that only the calls caused by stop are compared.
    m_events.calls.clear();

    player.stop();
    ASSERT_TRUE(waitForStatus("Stopped"));
    EXPECT_TRUE(player.isBuffering());
    EXPECT_EQ(m_events.calls, std::vector<std::string>{"waiting"});
}

// The reports of a media gathered before close() are dropped, not applied to what comes next.
TEST_F(WMPPlayerTest, CloseDropsWhatTheClosedMediaReported)
{
    WMPPlayer& player = makePlayer("fakesink sync=false");
    player.playFromURL(fileUrl("one-second.ogg"));
    platform::Message message;
    // Takes the first event message without handling it, then lets the one-second file decode
    // completely, so all its reports are pending when close() runs.
    ASSERT_TRUE(m_queue.get(message, kPatience));
    ASSERT_EQ(message.message, UM_PLAYER_EVENT);
    std::this_thread::sleep_for(kDecodeTime);

    player.close();
    // Handling events after close must apply none of the pending reports.
    player.handlePendingEvents();
    settle();
    EXPECT_TRUE(m_events.calls.empty());
    EXPECT_TRUE(m_events.statuses.empty());
    EXPECT_FALSE(player.isActive());
}

TEST_F(WMPPlayerTest, ANewUrlDropsWhatTheOldStreamReported)
{
    WMPPlayer& player = makePlayer("fakesink sync=false");
    player.playFromURL(fileUrl("one-second.ogg"));
    platform::Message message;
    ASSERT_TRUE(m_queue.get(message, kPatience));
    std::this_thread::sleep_for(kDecodeTime);

    // The same tone over HTTP; the old file stream's pending reports must be dropped, so only one
    // Connecting status shows.
    player.playFromURL(httpUrl("one-second.ogg"));
    player.handlePendingEvents();
    ASSERT_TRUE(waitForOutcome());
    settle();
    EXPECT_EQ(m_events.count("next"), 1);
    EXPECT_EQ(m_events.count("error"), 0);
    EXPECT_EQ(std::ranges::count(m_events.statuses, "Connecting"), 1);
}

TEST_F(WMPPlayerTest, RapidHandOversPlayOnlyTheLastUrl)
{
    WMPPlayer& player = makePlayer("fakesink sync=false");
    // Handed over back to back with no pumping, so the two failing URLs are replaced before their
    // errors can be reported.
    player.playFromURL(httpUrl("absent.ogg"));
    player.playFromURL(fileUrl("not-audio.ogg"));
    player.playFromURL(fileUrl("one-second.ogg"));

    ASSERT_TRUE(waitForOutcome());
    settle();
    EXPECT_EQ(m_events.count("error"), 0);
    EXPECT_EQ(m_events.count("next"), 1);
    EXPECT_TRUE(player.urlTaken());
}

TEST_F(WMPPlayerTest, VolumeFollowsTheCubicScale)
{
    struct VolumeCase
    {
        int volume;
        double linear;
    };
    // Linear volume is (volume / 100) cubed: 50 gives 0.125 and 20 gives 0.008. 150 and -1 come
    // after 20 and still read 0.008, so values outside 0 to 100 change nothing.
    const VolumeCase cases[] = {{0, 0.0}, {50, 0.125}, {100, 1.0}, {20, 0.008}, {150, 0.008}, {-1, 0.008}};
    WMPPlayer& player = makePlayer("fakesink");
    for (const VolumeCase& c : cases) {
        player.setVolume(c.volume);
        EXPECT_NEAR(player.linearVolume(), c.linear, 1e-9) << "volume " << c.volume;
    }
}

TEST_F(WMPPlayerTest, VolumeBeforeSetupIsNotApplied)
{
    WMPPlayer player(m_queue, m_events, "fakesink");
    // Set before setup and expected to have no effect: after setup the linear volume reads 1.0.
    player.setVolume(30);
    ASSERT_TRUE(player.setup());
    EXPECT_NEAR(player.linearVolume(), 1.0, 1e-9);
}

TEST_F(WMPPlayerTest, AnUnknownSinkFailsSetup)
{
    WMPPlayer player(m_queue, m_events, "no-such-sink-element");
    EXPECT_FALSE(player.setup());
    // linearVolume reports -1.0 when setup failed.
    EXPECT_EQ(player.linearVolume(), -1.0);
}

// The destructor waits for hand-over threads and cuts the bus off; the queue goes right after the
// player, as it does at exit. Under the sanitizers this catches a hand-over or a bus message on a
// streaming thread touching a player or a queue that is gone.
TEST_F(WMPPlayerTest, DestroyingThePlayerLeavesNothingBehind)
{
    // Two teardown moments, five rounds each: right after the hand-overs, and after the first
    // event message shows a stream under way.
    for (const bool streaming : {false, true}) {
        SCOPED_TRACE(streaming ? "while the stream starts" : "during the hand-overs");
        for (int round = 0; round < 5; ++round) {
            // A fresh queue each round, held by pointer so it can be destroyed right after the
            // player.
            auto queue = std::make_unique<platform::MessageQueue>();
            RecordingPlayerEvents events;
            {
                WMPPlayer player(*queue, events, "fakesink sync=true");
                ASSERT_TRUE(player.setup());
                // Two hand-overs in a row leave hand-over work in flight as the player is
                // destroyed.
                player.playFromURL(httpUrl("two-seconds.ogg"));
                player.playFromURL(fileUrl("two-seconds.ogg"));
                platform::Message first;
                if (streaming) {
                    ASSERT_TRUE(queue->get(first, kPatience));
                }
            }
            platform::Message message;
            // Only player events may remain in the queue; nothing handles them, so no call may
            // have been recorded.
            while (queue->peek(message))
                EXPECT_EQ(message.message, UM_PLAYER_EVENT);
            queue.reset();
            EXPECT_TRUE(events.calls.empty());
        }
    }
}

} // namespace

namespace {

// Watches the audio reaching the player's sink: for each stream, where on the pipeline's running
// time its first sample starts and its last sample ends. A gap between two streams is silence the
// listener hears, whatever the clock.
class SinkTap
{
public:
    // Running times in nanoseconds; GST_CLOCK_TIME_NONE until a buffer with a timestamp arrives in
    // that stream.
    struct Stream
    {
        GstClockTime firstStart = GST_CLOCK_TIME_NONE;
        GstClockTime lastEnd = GST_CLOCK_TIME_NONE;
    };

    explicit SinkTap(GstElement* sink) : m_pPad(gst_element_get_static_pad(sink, "sink"))
    {
        // Made under the lock the streaming thread takes, so that its first look at this tap comes
        // after: GStreamer hands the probe over through locks ThreadSanitizer cannot see.
        std::lock_guard lock(s_mutex);
        gst_segment_init(&m_segment, GST_FORMAT_TIME);
        // Sees every buffer and every downstream event on the sink's pad, on the streaming thread.
        m_iProbe = gst_pad_add_probe(
            m_pPad,
            static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
            &SinkTap::onProbe, this, nullptr);
    }
    ~SinkTap()
    {
        // Removing the probe first stops new callbacks; the lock below then waits for any callback
        // still running.
        gst_pad_remove_probe(m_pPad, m_iProbe);
        gst_object_unref(m_pPad);
        // After the streaming thread's last look, before the memory is reused.
        std::lock_guard lock(s_mutex);
        m_aStreams.clear();
    }
    SinkTap(const SinkTap&) = delete;
    SinkTap& operator=(const SinkTap&) = delete;

    std::vector<Stream> streams() const
    {
        std::lock_guard lock(s_mutex);
        return m_aStreams;
    }

private:
    static GstPadProbeReturn onProbe(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        auto& tap = *static_cast<SinkTap*>(data);
        std::lock_guard lock(s_mutex);
        if (GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            event && (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)) {
            // A stream-start event opens a new Stream entry that later buffers count toward; the
            // latest segment is kept because running time depends on it, so with segment start 0
            // and base 1 s, a buffer at PTS 0.5 s runs at 1.5 s.
            if (GST_EVENT_TYPE(event) == GST_EVENT_STREAM_START)
                tap.m_aStreams.emplace_back();
            else if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT)
                gst_event_copy_segment(event, &tap.m_segment);
            return GST_PAD_PROBE_OK;
        }
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        // Buffers that arrive before any stream start, or that carry no timestamp, are left out.
        if (!buffer || tap.m_aStreams.empty() || !GST_BUFFER_PTS_IS_VALID(buffer))
            return GST_PAD_PROBE_OK;
        const GstClockTime start = GST_BUFFER_PTS(buffer);
        // A buffer with no duration counts as ending where it starts.
        const GstClockTime end =
            start + (GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0);
        Stream& stream = tap.m_aStreams.back();
        // firstStart is set only once per stream, while lastEnd is overwritten by every buffer, so
        // it ends up at the end of the last buffer.
        if (stream.firstStart == GST_CLOCK_TIME_NONE)
            stream.firstStart = gst_segment_to_running_time(&tap.m_segment, GST_FORMAT_TIME, start);
        stream.lastEnd = gst_segment_to_running_time(&tap.m_segment, GST_FORMAT_TIME, end);
        return GST_PAD_PROBE_OK;
    }

    GstPad* m_pPad;
    gulong m_iProbe = 0;
    // One for every tap, and of static storage: a lock made on the stack would itself be written
    // where the streaming thread cannot be seen to wait for it.
    inline static std::mutex s_mutex;
    GstSegment m_segment{};
    std::vector<Stream> m_aStreams;
};

// Measures the audio reaching the sink, stream by stream: its peak and its RMS, in dB of full scale.
// The sink in front of it makes 32-bit float samples.
class LevelTap
{
public:
    // Converts to 32-bit little-endian float in front of the fakesink, which is the sample format
    // onProbe reads.
    static constexpr const char* kFloatSink = "audioconvert ! audio/x-raw,format=F32LE ! fakesink sync=false";

    struct Level
    {
        // -200 dB stands for silence or for a stream that had no samples.
        double peakDb = -200.0;
        double rmsDb = -200.0;
    };

    explicit LevelTap(GstElement* sink) : m_pPad(gst_element_get_static_pad(sink, "sink"))
    {
        std::lock_guard lock(s_mutex);
        m_iProbe = gst_pad_add_probe(
            m_pPad,
            static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
            &LevelTap::onProbe, this, nullptr);
    }
    ~LevelTap()
    {
        gst_pad_remove_probe(m_pPad, m_iProbe);
        gst_object_unref(m_pPad);
        std::lock_guard lock(s_mutex);
        m_aSums.clear();
    }
    LevelTap(const LevelTap&) = delete;
    LevelTap& operator=(const LevelTap&) = delete;

    std::vector<Level> levels() const
    {
        std::lock_guard lock(s_mutex);
        std::vector<Level> levels;
        for (const Sums& sums : m_aSums) {
            Level level;
            // Peak in dB is 20·log10 of the largest magnitude, and RMS is 10·log10 of the mean
            // square; a sine of amplitude 0.8 gives about -1.94 dB peak and -4.95 dB RMS.
            if (sums.count > 0 && sums.peak > 0) {
                level.peakDb = 20.0 * std::log10(sums.peak);
                level.rmsDb = 10.0 * std::log10(sums.squares / static_cast<double>(sums.count));
            }
            levels.push_back(level);
        }
        return levels;
    }

private:
    struct Sums
    {
        double squares = 0;
        std::size_t count = 0;
        double peak = 0;
    };

    static GstPadProbeReturn onProbe(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        auto& tap = *static_cast<LevelTap*>(data);
        std::lock_guard lock(s_mutex);
        if (GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            event && (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)) {
            // A new Sums per stream start, matching SinkTap's one entry per stream.
            if (GST_EVENT_TYPE(event) == GST_EVENT_STREAM_START)
                tap.m_aSums.emplace_back();
            return GST_PAD_PROBE_OK;
        }
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstMapInfo map;
        // A buffer that cannot be mapped for reading is skipped.
        if (!buffer || tap.m_aSums.empty() || !gst_buffer_map(buffer, &map, GST_MAP_READ))
            return GST_PAD_PROBE_OK;
        Sums& sums = tap.m_aSums.back();
        // Four bytes per sample, so a 4096-byte buffer holds 1024 samples.
        const std::size_t count = map.size / sizeof(float);
        for (std::size_t i = 0; i < count; ++i) {
            float sample = 0;
            // memcpy reads each sample without assuming the mapped data is aligned for float.
            std::memcpy(&sample, map.data + i * sizeof(float), sizeof sample);
            sums.squares += static_cast<double>(sample) * sample;
            sums.peak = std::max(sums.peak, static_cast<double>(std::fabs(sample)));
        }
        sums.count += count;
        gst_buffer_unmap(buffer, &map);
        return GST_PAD_PROBE_OK;
    }

    GstPad* m_pPad;
    gulong m_iProbe = 0;
    inline static std::mutex s_mutex;
    std::vector<Sums> m_aSums;
};

} // namespace

// The next URL is prepared before the first one plays: the player takes it whenever the first
// stream runs out, however slow the machine.
TEST_P(WMPPlayerSourceTest, APreparedUrlFollowsTheMediaWithNoSilenceBetween)
{
    WMPPlayer& player = makePlayer("fakesink sync=false");
    // The tap is made before any URL is handed over, so it sees both streams from their start
    // events.
    SinkTap tap(player.audioSink());
    const auto gaplessUrl = [](const std::string& name) {
        // HTTP goes through /unseekable/ for the reason given at that route.
        return GetParam() == Source::File ? fileUrl(name) : httpUrl("unseekable/" + name);
    };
    player.playFromURL(gaplessUrl("one-second.ogg"));
    // Prepared right after the hand-over, before the first stream plays.
    player.prepareNextURL(gaplessUrl("two-seconds.ogg"));

    ASSERT_TRUE(waitForOutcome());
    settle();

    EXPECT_EQ(m_events.count("prepared started"), 1);
    EXPECT_EQ(m_events.count("next"), 1);
    EXPECT_EQ(m_events.count("error"), 0);
    const auto prepared = firstIndex(m_events.calls, "prepared started");
    // The first started at or after prepared started, which must come before next.
    const auto startedAfter = std::find(m_events.calls.begin() + prepared, m_events.calls.end(), "started");
    EXPECT_LT(startedAfter - m_events.calls.begin(), firstIndex(m_events.calls, "next"))
        << "the prepared media counts as started before it ends";
    EXPECT_EQ(std::ranges::count(m_events.statuses, "Connecting"), 1) << "one hand-over, one connection";
    EXPECT_FALSE(player.isActive());

    const std::vector<SinkTap::Stream> streams = tap.streams();
    ASSERT_EQ(streams.size(), 2u);
    ASSERT_NE(streams[0].lastEnd, GST_CLOCK_TIME_NONE);
    ASSERT_NE(streams[1].firstStart, GST_CLOCK_TIME_NONE);
    // Within one sample at 44.1 kHz.
    const auto gap =
        static_cast<std::int64_t>(streams[1].firstStart) - static_cast<std::int64_t>(streams[0].lastEnd);
    // GST_SECOND / 44100 is 22675 ns, one sample, and the gap may be of either sign.
    EXPECT_LE(std::abs(gap), static_cast<std::int64_t>(GST_SECOND / 44100)) << "gap " << gap << " ns";
    // At least 1.9 s of the two-second tone must reach the sink, allowing for its edges.
    EXPECT_GE(streams[1].lastEnd - streams[1].firstStart, 19 * GST_SECOND / 10)
        << "the second stream played whole";
}

TEST_P(WMPPlayerSourceTest, APreparedUrlThatFailsIsReportedOnceAsItsOwnFailure)
{
    WMPPlayer& player = makePlayer("fakesink sync=false");
    player.playFromURL(url("one-second.ogg"));
    // An absent file is prepared, so it fails only once the player changes to it.
    player.prepareNextURL(url("absent.ogg"));

    ASSERT_TRUE(waitForOutcome());
    settle();

    EXPECT_EQ(m_events.count("prepared started"), 1);
    EXPECT_EQ(m_events.count("error"), 1);
    EXPECT_EQ(m_events.count("next"), 0);
    EXPECT_LT(firstIndex(m_events.calls, "prepared started"), firstIndex(m_events.calls, "error"))
        << "the failure is the prepared media's, after the change to it";
    EXPECT_FALSE(player.isActive());

    // The failed pipeline recovers for the next hand-over.
    player.playFromURL(fileUrl("one-second.ogg"));
    ASSERT_TRUE(pumpUntil([&] { return m_events.count("next") == 1; }));
    EXPECT_EQ(m_events.count("error"), 1);
}

TEST_F(WMPPlayerTest, ADroppedOrReplacedPreparedUrlNeverPlays)
{
    // Two rounds: either the prepared URL is dropped outright, or a new hand-over replaces the
    // play along with what it prepared. makePlayer replaces the previous round's player, and the
    // tap ends with its round.
    for (const bool replacedByHandOver : {false, true}) {
        SCOPED_TRACE(replacedByHandOver ? "a new hand-over" : "dropped");
        m_events.calls.clear();
        WMPPlayer& player = makePlayer("fakesink sync=false");
        SinkTap tap(player.audioSink());
        player.playFromURL(fileUrl("one-second.ogg"));
        player.prepareNextURL(fileUrl("two-seconds.ogg"));
        if (replacedByHandOver)
            player.playFromURL(fileUrl("one-second.ogg"));
        else
            player.dropPreparedURL();

        ASSERT_TRUE(waitForOutcome());
        settle();
        EXPECT_EQ(m_events.count("prepared started"), 0);
        EXPECT_EQ(m_events.count("next"), 1);
        EXPECT_EQ(m_events.count("error"), 0);
        for (const SinkTap::Stream& stream : tap.streams())
            EXPECT_LT(stream.lastEnd - stream.firstStart, 11 * GST_SECOND / 10)
                << "only one-second media played";
    }
}

// A URL readied ahead: its first buffer waits at the sink while nothing is heard or reported, and the
// listener's play and pause leave it alone. Played afterwards it goes on as the same stream, to its
// end; another URL played instead replaces it.
TEST_F(WMPPlayerTest, ACuedUrlWaitsSilentlyAndPlaysOnAsTheSameStream)
{
    for (const bool sameUrl : {true, false}) {
        SCOPED_TRACE(sameUrl ? "the cued URL played" : "another URL played");
        m_events.calls.clear();
        m_events.statuses.clear();
        // The log size at the round's start, so only this round's lines are searched below.
        const std::size_t logFrom = TempFolder::read(m_log.file("player.log")).size();
        WMPPlayer& player = makePlayer("fakesink sync=false");
        SinkTap tap(player.audioSink());
        // Cued rather than handed over: the player is not active and reports nothing.
        player.cueURL(httpUrl("one-second.ogg"), 0.0);
        EXPECT_FALSE(player.isActive());
        ASSERT_TRUE(pumpUntil([&] {
            const std::vector<SinkTap::Stream> streams = tap.streams();
            return !streams.empty() && streams.front().firstStart != GST_CLOCK_TIME_NONE;
        })) << "the first buffer reached the sink";
        // play and pause both refuse while a URL is only cued.
        EXPECT_FALSE(player.play());
        EXPECT_FALSE(player.pause());
        settle();
        EXPECT_TRUE(m_events.calls.empty());
        EXPECT_TRUE(m_events.statuses.empty());
        EXPECT_FALSE(player.isActive());
        ASSERT_EQ(tap.streams().size(), 1u);
        EXPECT_LT(tap.streams().front().lastEnd, GST_SECOND / 2) << "held at its start, not played";

        // The same URL resumes the cued stream, while another URL opens a second stream; the
        // stream count below tells the two apart.
        player.playFromURL(httpUrl(sameUrl ? "one-second.ogg" : "two-seconds.ogg"));
        EXPECT_TRUE(player.isActive());
        ASSERT_TRUE(waitForOutcome());
        settle();
        EXPECT_EQ(m_events.count("next"), 1);
        EXPECT_EQ(m_events.count("error"), 0);
        EXPECT_TRUE(m_events.sawStatus("Playing"));
        const std::vector<SinkTap::Stream> streams = tap.streams();
        ASSERT_EQ(streams.size(), sameUrl ? 1u : 2u) << "a stream of its own only for another URL";
        EXPECT_GE(streams.back().lastEnd - streams.back().firstStart, (sameUrl ? 9 : 19) * GST_SECOND / 10)
            << "played to its end";
        const std::string log = TempFolder::read(m_log.file("player.log"));
        // The log line must appear exactly when the cued stream was reused.
        EXPECT_EQ(log.find("the readied stream plays", logFrom) != std::string::npos, sameUrl);
        // Destroyed inside the round, so the next round starts with no player.
        m_player.reset();
    }
}

// The same tone twice, handed over without a gap: each stream reaches the sink at its own track's
// gain from its first sample to its last (a gain applied a little early or late moves one stream's
// peak to the other's level), and with even loudness off both play as they are.
TEST_F(WMPPlayerTest, EachTrackPlaysAtItsOwnGainAcrossAGaplessHandOver)
{
    struct GainCase
    {
        double firstDb;
        double secondDb;
        bool evenLoudness;
    };
    const GainCase cases[] = {
        {0.0, -10.0, true},
        {-10.0, 0.0, true},
        {-6.0, -6.0, true},
        {0.0, -10.0, false},
    };
    // audiotestsrc's sine at its default volume of 0.8.
    const double unityPeakDb = 20.0 * std::log10(0.8);
    for (const GainCase& gains : cases) {
        SCOPED_TRACE(testing::Message() << gains.firstDb << " dB then " << gains.secondDb
                                        << " dB, even loudness " << (gains.evenLoudness ? "on" : "off"));
        m_events.calls.clear();
        WMPPlayer& player = makePlayer(LevelTap::kFloatSink);
        player.setEvenLoudness(gains.evenLoudness);
        LevelTap tap(player.audioSink());
        player.playFromURL(fileUrl("one-second.ogg"), gains.firstDb);
        player.prepareNextURL(fileUrl("two-seconds.ogg"), gains.secondDb);
        ASSERT_TRUE(waitForOutcome());
        settle();
        ASSERT_EQ(m_events.count("prepared started"), 1);

        const std::vector<LevelTap::Level> levels = tap.levels();
        ASSERT_EQ(levels.size(), 2u);
        // With even loudness off, the gains are ignored and both expected levels are unity; the
        // case {0, -10, off} expects about -1.94 dB for both peaks.
        const double first = gains.evenLoudness ? gains.firstDb : 0.0;
        const double second = gains.evenLoudness ? gains.secondDb : 0.0;
        // Within 0.5 dB; in the first case the peaks are expected at -1.94 and -11.94 dB.
        EXPECT_NEAR(levels[0].peakDb, unityPeakDb + first, 0.5);
        EXPECT_NEAR(levels[1].peakDb, unityPeakDb + second, 0.5);
        // A sine's RMS is 3 dB under its peak.
        EXPECT_NEAR(levels[0].rmsDb, unityPeakDb - 3.01 + first, 0.5);
        EXPECT_NEAR(levels[1].rmsDb, unityPeakDb - 3.01 + second, 0.5);
    }
}

// A new hand-over after the prepared URL was taken starts at its own gain, not the prepared one's.
TEST_F(WMPPlayerTest, ANewHandOverPlaysAtItsOwnGainWhateverWasPrepared)
{
    WMPPlayer& player = makePlayer(LevelTap::kFloatSink);
    LevelTap tap(player.audioSink());
    player.playFromURL(fileUrl("one-second.ogg"), -20.0);
    player.prepareNextURL(fileUrl("two-seconds.ogg"), -20.0);
    // The second hand-over at -6 dB replaces both the first URL and its prepared URL at -20 dB, so
    // the last stream must peak at -1.94 - 6, about -7.94 dB.
    player.playFromURL(fileUrl("one-second.ogg"), -6.0);
    ASSERT_TRUE(waitForOutcome());
    settle();
    const std::vector<LevelTap::Level> levels = tap.levels();
    ASSERT_FALSE(levels.empty());
    EXPECT_NEAR(levels.back().peakDb, 20.0 * std::log10(0.8) - 6.0, 0.5);
}
