#pragma once

#include "session/MediaPlayer.h"

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
class MessageQueue;
}
class PlayerEvents;

// The media player over a GStreamer playbin, audio only. GStreamer's bus messages are turned into the
// status texts the session knows ("Connecting", "Buffering (n%)", "Playing", "Paused", "Stopped",
// "Error...") and end of stream into play state 8. Nothing is handled on a streaming thread: the bus
// only posts UM_PLAYER_EVENT, and the UI thread calls handlePendingEvents() when it gets it. Every
// member is called from the UI thread.
class WMPPlayer : public MediaPlayer
{
public:
    enum class StatusKind
    {
        Error,
        Playing,
        Paused,
        Other
    };

    static constexpr int kPlayStateMediaEnded = 8;
    static constexpr std::size_t kMaxStatusLength = 255;

    // The sink is a GStreamer element description such as "autoaudiosink" or "fakesink sync=true";
    // an empty one means "autoaudiosink". The queue and the events must outlive the player.
    WMPPlayer(platform::MessageQueue& queue, PlayerEvents& events, std::string audioSinkDescription);
    ~WMPPlayer() override;
    WMPPlayer(const WMPPlayer&) = delete;
    WMPPlayer& operator=(const WMPPlayer&) = delete;

    // Which rule of the status change a text falls under, by its prefix.
    static StatusKind classifyStatus(std::string_view text);

    // Creates the pipeline and connects the bus. False, with a log line, when GStreamer or the sink
    // cannot be had; the player then plays nothing and reports nothing.
    bool setup();

    bool play();
    bool pause();
    void stop() override;
    void close() override;
    // 0 to 100 on GStreamer's cubic scale. Does nothing before setup().
    void setVolume(int volume) override;
    // The linear gain the pipeline applies, or -1 before setup().
    double linearVolume() const;
    using MediaPlayer::playFromURL;
    using MediaPlayer::prepareNextURL;
    void playFromURL(const std::string& url, double trackGainDb) override;
    void prepareNextURL(const std::string& url, double trackGainDb) override;
    void cueURL(const std::string& url, double trackGainDb) override;
    // Whether the tracks' gains are applied (the default); off, every track plays as it is.
    void setEvenLoudness(bool on) { m_bEvenLoudness = on; }
    void dropPreparedURL() override;

    bool isActive() const override { return m_bActive; }
    bool urlTaken() const override { return m_bUrlTaken; }
    bool isBuffering() const { return m_bBuffering; }
    bool isPaused() const { return m_bPaused; }
    // How far the stream has played and how long it is. Empty while there is no stream, while its
    // length is not known yet, or while another thread is changing the pipeline's state (the UI
    // thread does not wait for it; the next question gets an answer).
    struct Progress
    {
        std::int64_t elapsedMs = 0;
        std::int64_t totalMs = 0;
    };
    std::optional<Progress> progress() const;
    // Starts as "Error".
    std::string statusText() const { return m_strStatus; }
    // The sink built from the description, for whatever watches the audio that reaches it; null
    // before setup(). The player owns it.
    GstElement* audioSink() const { return m_pAudioSink; }

    // On UM_PLAYER_EVENT: applies what the bus has reported since the last call. Reports
    // about a URL that was closed or replaced since, or that failed already, are dropped.
    void handlePendingEvents();

    // One status text, as the bus events produce them.
    void onStatusText(std::string_view text);
    // One play state; only kPlayStateMediaEnded does anything.
    void onPlayState(int state);

private:
    // What a bus message said, taken on the thread that posted it and applied on the UI thread.
    struct BusEvent
    {
        enum class Kind
        {
            Status,
            StateChanged,
            Buffering,
            Error,
            EndOfStream,
            // A stream that playbin switched to without stopping reached the sink.
            StreamStarted
        };
        Kind kind = Kind::Status;
        std::uint64_t ticket = 0;
        GstState newState = GST_STATE_VOID_PENDING;
        int percent = 0;
        std::string text;
    };
    struct HandOver
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> pbDone;
    };
    // All that the bus's sync handler touches, under the one lock of WMPPlayer.cpp. The bus owns it as
    // the handler's user data and frees it once no handler runs any more, so a message posted while
    // the player goes away finds it still there, with nowhere to report to.
    struct BusLink
    {
        // Null once the player is gone.
        platform::MessageQueue* pQueue = nullptr;
        // Compared with a message's source, never dereferenced.
        const void* pPipeline = nullptr;
        // The URL hand-over whose stream the pipeline is playing now (0: none); bus reports carry it.
        std::uint64_t iStreamTicket = 0;
        // A stream posted an error since the last hand-over.
        bool bStreamFailed = false;
        // The URL to switch to when the current stream's data runs out, and its ticket (0: none).
        std::string strPreparedUrl;
        std::uint64_t iPreparedTicket = 0;
        // The prepared URL playbin has taken and whose stream has not reached the sink yet (0: none).
        // What the pipeline reports in between, an error above all, is about that stream.
        std::uint64_t iSwitchTicket = 0;
        // The prepared URL's gain (linear), and the one its stream starts with once playbin has
        // taken it: the gain stage changes at that stream's first sample.
        double dPreparedGain = 1.0;
        std::optional<double> oSwitchGain;
        std::vector<BusEvent> aInbox;
    };

    static GstBusSyncReply onBusMessage(GstBus* bus, GstMessage* message, gpointer data);
    static void releaseBusLink(gpointer data);
    static void onAboutToFinish(GstElement* playbin, gpointer data);
    static GstPadProbeReturn onGainStageEvent(GstPad* pad, GstPadProbeInfo* info, gpointer data);
    // The volume the gain stage applies for a track of that gain.
    double linearGain(double trackGainDb) const;
    // Applies a report about the prepared stream; false when the report is about no such stream.
    bool applyPreparedEvent(const BusEvent& event);
    static void postLocked(BusLink& link, BusEvent event);
    void queueEvent(BusEvent event);
    void queueStatus(std::uint64_t ticket, std::string text);
    void applyEvent(const BusEvent& event);
    void applyBuffering(int percent);
    // What the pipeline should be in now; the caller holds m_pipelineMutex.
    GstState wantedState() const;
    // The state below PAUSED that lets go of the current stream; the caller holds m_pipelineMutex.
    GstState stateToLetGo() const;
    // Takes the pipeline there and waits until it is; the caller holds m_pipelineMutex.
    void letGoOfStream();
    // The caller holds m_pipelineMutex, so that the ticket changes in step with the pipeline.
    std::uint64_t streamTicket() const;
    void startStream(std::uint64_t ticket);
    // Moves the pipeline toward wantedState(); the caller holds m_pipelineMutex.
    GstStateChangeReturn steerPipeline();
    // cue: take the URL only as far as PAUSED, its reports unheard, for a later hand-over of the
    // same URL to start playing.
    void handOver(const std::string& url, std::uint64_t ticket, double linearGain, bool cue);
    // Plays the cued stream the pipeline holds, under the hand-over's ticket; false when it holds
    // none of that URL or it failed. The caller holds m_pipelineMutex.
    bool playCuedStream(const std::string& url, std::uint64_t ticket, double linearGain);
    void startHandOver(const std::string& url, double linearGain, bool cue);
    void joinHandOvers(bool finishedOnly);
    void reportError();
    void playStateMediaEnded();

    platform::MessageQueue& m_queue;
    PlayerEvents& m_events;
    const std::string m_strSinkDescription;

    // Guards every state change of the pipeline and its URI; the stream ticket changes only under it.
    mutable std::mutex m_pipelineMutex;
    GstElement* m_pPipeline = nullptr;
    GstBus* m_pBus = nullptr;
    GstElement* m_pAudioSink = nullptr; // owned by the pipeline
    // A volume element of its own for the tracks' gains, apart from the listener's volume (which
    // the media controls report); owned by the pipeline.
    GstElement* m_pGainStage = nullptr;
    std::atomic<bool> m_bEvenLoudness{true};
    // What the listener or the session asked for, as opposed to a pause held for buffering.
    std::atomic<GstState> m_eTargetState{GST_STATE_NULL};
    bool m_bHeldForBuffering = false;
    // Owned by the bus from setup() on; the destructor detaches it and lets go.
    BusLink* m_pBusLink = nullptr;

    std::mutex m_handOverMutex;
    // Hand-overs and prepared URLs draw their tickets from the one count.
    std::uint64_t m_iLatestTicket = 0;
    // Only the latest hand-over starts its stream.
    std::uint64_t m_iLatestHandOver = 0;
    // Hand-overs up to this one were cancelled by close() before they could start.
    std::uint64_t m_iClosedTicket = 0;
    // UI thread only: reports about any other hand-over's stream are stale.
    std::uint64_t m_iWantedTicket = 0;
    // UI thread only: the prepared URL's ticket, until its stream starts or it is dropped.
    std::uint64_t m_iPreparedTicket = 0;
    // UI thread only: a prepared URL dropped after playbin took it; its start ends the current media.
    std::uint64_t m_iAbandonedTicket = 0;
    std::vector<HandOver> m_aHandOvers;
    // Under m_pipelineMutex: the cue whose stream the pipeline holds paused (0: none), and its URL.
    std::uint64_t m_iCuedStream = 0;
    std::string m_strCuedStreamUrl;
    // UI thread only: a URL cued and neither played nor let go since; what play() and pause()
    // leave alone, as it is not the listener's to start.
    bool m_bCueHeld = false;

    std::string m_strStatus = "Error";
    std::atomic<bool> m_bPaused{false};
    std::atomic<bool> m_bBuffering{false};
    std::atomic<bool> m_bActive{false};
    std::atomic<bool> m_bUrlTaken{false};
    std::atomic<bool> m_bErrorReported{false};
};
