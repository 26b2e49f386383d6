#include "player/WMPPlayer.h"

#include "base/DebugLog.h"
#include "base/Messages.h"
#include "platform/MessageQueue.h"
#include "player/PlayerEvents.h"

#include <gst/audio/audio.h>

#include <algorithm>
#include <cmath>

namespace {

// playbin's "flags" bits; the enum itself lives inside the plugin, not in a public header.
constexpr guint kPlayFlagVideo = 1u << 0;
constexpr guint kPlayFlagAudio = 1u << 1;
constexpr guint kPlayFlagText = 1u << 2;
constexpr guint kPlayFlagVisualisation = 1u << 3;
constexpr guint kPlayFlagSoftVolume = 1u << 4;

bool isContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

std::size_t countCharacters(std::string_view text)
{
    std::size_t count = 0;
    for (char byte : text)
        count += isContinuationByte(byte) ? 0 : 1;
    return count;
}

// The first `limit` characters of UTF-8 text, never cutting one in half.
std::string_view firstCharacters(std::string_view text, std::size_t limit)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isContinuationByte(text[i]) && characters++ == limit)
            return text.substr(0, i);
    }
    return text;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

struct MessageUnref
{
    void operator()(GstMessage* message) const { gst_message_unref(message); }
};

// Guards every player's BusLink. GStreamer hands a streaming thread its work through GLib's own
// locks, which ThreadSanitizer cannot see, so before a handler touches anything of ours it takes a
// lock that no constructor ever wrote: through it the sanitizer orders each handler after the player
// that set the link up, and the player's destructor after every handler that ran. Bus messages are
// few, so one lock for all players costs nothing.
constinit std::mutex g_busLock;

} // namespace

WMPPlayer::WMPPlayer(platform::MessageQueue& queue, PlayerEvents& events, std::string audioSinkDescription)
    : m_queue(queue), m_events(events),
      m_strSinkDescription(audioSinkDescription.empty() ? "autoaudiosink" : std::move(audioSinkDescription))
{
}

WMPPlayer::~WMPPlayer()
{
    // A hand-over thread uses the pipeline, so none may outlive it.
    joinHandOvers(false);
    if (!m_pPipeline)
        return;
    gst_element_set_state(m_pPipeline, GST_STATE_NULL);
    // In NULL no streaming thread runs, so no switch to a prepared URL is under way.
    g_signal_handlers_disconnect_by_data(m_pPipeline, m_pBusLink);
    {
        // The bus may still be handing a message to the handler, which then finds nowhere to post it.
        std::lock_guard lock(g_busLock);
        m_pBusLink->pQueue = nullptr;
        m_pBusLink->aInbox.clear();
    }
    // The bus frees the link once the last message in flight is handled.
    gst_bus_set_sync_handler(m_pBus, nullptr, nullptr, nullptr);
    gst_object_unref(m_pBus);
    gst_object_unref(m_pPipeline);
}

WMPPlayer::StatusKind WMPPlayer::classifyStatus(std::string_view text)
{
    if (startsWith(text, "Error"))
        return StatusKind::Error;
    if (startsWith(text, "Playing"))
        return StatusKind::Playing;
    if (startsWith(text, "Paused"))
        return StatusKind::Paused;
    return StatusKind::Other;
}

bool WMPPlayer::setup()
{
    if (m_pPipeline)
        return true;
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        debugLog("WMPPlayer::setup: couldn't initialise GStreamer: %s", error ? error->message : "");
        g_clear_error(&error);
        return false;
    }
    GstElement* pipeline = gst_element_factory_make("playbin", "velmara-player");
    if (!pipeline) {
        debugLog("WMPPlayer::setup: couldn't create playbin");
        return false;
    }
    gst_object_ref_sink(pipeline);
    GstElement* sink = gst_parse_bin_from_description(m_strSinkDescription.c_str(), TRUE, &error);
    if (!sink) {
        debugLog("WMPPlayer::setup: couldn't create audio sink '%s': %s", m_strSinkDescription.c_str(),
                 error ? error->message : "");
        g_clear_error(&error);
        gst_object_unref(pipeline);
        return false;
    }
    // A description that parsed with warnings (an unknown property, say) still gives a sink.
    g_clear_error(&error);
    g_object_set(pipeline, "audio-sink", sink, nullptr);
    GstElement* gainStage = gst_element_factory_make("volume", "track-gain");
    if (!gainStage) {
        debugLog("WMPPlayer::setup: couldn't create the volume element for track gains");
        gst_object_unref(pipeline);
        return false;
    }
    g_object_set(pipeline, "audio-filter", gainStage, nullptr);

    guint flags = 0;
    g_object_get(pipeline, "flags", &flags, nullptr);
    flags &= ~(kPlayFlagVideo | kPlayFlagText | kPlayFlagVisualisation);
    flags |= kPlayFlagAudio | kPlayFlagSoftVolume;
    g_object_set(pipeline, "flags", flags, nullptr);

    GstBus* bus = gst_element_get_bus(pipeline);
    if (!bus) {
        debugLog("WMPPlayer::setup: couldn't get bus");
        gst_object_unref(pipeline);
        return false;
    }
    auto link = std::make_unique<BusLink>();
    link->pQueue = &m_queue;
    link->pPipeline = pipeline;
    {
        std::lock_guard lock(m_pipelineMutex);
        m_pPipeline = pipeline;
        m_pBus = bus;
        m_pAudioSink = sink;
        m_pGainStage = gainStage;
        std::lock_guard busLock(g_busLock);
        m_pBusLink = link.get();
    }
    // Like the bus link, the probe's data lives until the pipeline is down.
    GstPad* gainInput = gst_element_get_static_pad(gainStage, "sink");
    gst_pad_add_probe(gainInput, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &WMPPlayer::onGainStageEvent,
                      link.get(), nullptr);
    gst_object_unref(gainInput);
    g_signal_connect(pipeline, "about-to-finish", G_CALLBACK(&WMPPlayer::onAboutToFinish), link.get());
    gst_bus_set_sync_handler(bus, &WMPPlayer::onBusMessage, link.release(), &WMPPlayer::releaseBusLink);

    gchar* version = gst_version_string();
    debugLog("WMPPlayer: GStreamer version '%s'", version);
    g_free(version);
    return true;
}

bool WMPPlayer::play()
{
    if (m_bCueHeld && !m_bActive) {
        debugLog("WMPPlayer::play: only a readied track, which the session starts");
        return false;
    }
    m_bPaused = false;
    std::lock_guard lock(m_pipelineMutex);
    bool played = false;
    if (m_pPipeline) {
        m_eTargetState = GST_STATE_PLAYING;
        played = steerPipeline() != GST_STATE_CHANGE_FAILURE;
    }
    debugLog(played ? "WMPPlayer::play: success" : "WMPPlayer::play: FAILED to play");
    return played;
}

bool WMPPlayer::pause()
{
    if (m_bCueHeld && !m_bActive)
        return false;
    std::unique_lock lock(m_pipelineMutex);
    bool paused = false;
    if (m_pPipeline) {
        m_eTargetState = GST_STATE_PAUSED;
        m_bHeldForBuffering = false;
        paused = steerPipeline() != GST_STATE_CHANGE_FAILURE;
    }
    const std::uint64_t ticket = streamTicket();
    lock.unlock();
    if (!paused) {
        debugLog("WMPPlayer::pause: FAILED to pause");
        return false;
    }
    m_bPaused = true;
    debugLog("WMPPlayer::pause: success");
    queueStatus(ticket, "Paused");
    return true;
}

void WMPPlayer::stop()
{
    std::unique_lock lock(m_pipelineMutex);
    bool stopped = false;
    if (m_pPipeline) {
        m_eTargetState = GST_STATE_READY;
        m_bHeldForBuffering = false;
        stopped = gst_element_set_state(m_pPipeline, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
        m_iCuedStream = 0;
    }
    m_bCueHeld = false;
    const std::uint64_t ticket = streamTicket();
    lock.unlock();
    debugLog(stopped ? "WMPPlayer::stop: success" : "WMPPlayer::stop: FAILED to stop");
    if (stopped)
        queueStatus(ticket, "Stopped");
}

void WMPPlayer::close()
{
    {
        // A hand-over still on its way must not start the stream after this.
        std::lock_guard lock(m_handOverMutex);
        m_iClosedTicket = m_iLatestTicket;
    }
    {
        std::lock_guard lock(m_pipelineMutex);
        if (m_pPipeline) {
            m_eTargetState = stateToLetGo();
            m_bHeldForBuffering = false;
            gst_element_set_state(m_pPipeline, m_eTargetState);
            m_iCuedStream = 0;
        }
        std::lock_guard busLock(g_busLock);
        if (m_pBusLink) {
            m_pBusLink->iStreamTicket = 0;
            m_pBusLink->strPreparedUrl.clear();
            m_pBusLink->iPreparedTicket = 0;
            m_pBusLink->iSwitchTicket = 0;
            m_pBusLink->aInbox.clear();
        }
    }
    m_iWantedTicket = 0;
    m_iPreparedTicket = 0;
    m_iAbandonedTicket = 0;
    m_bCueHeld = false;
    m_bActive = false;
}

void WMPPlayer::setVolume(int volume)
{
    if (!m_pPipeline)
        return;
    if (volume < 0 || volume > 100) {
        debugLog("WMPPlayer::setVolume: couldn't set volume");
        return;
    }
    const double linear = gst_stream_volume_convert_volume(GST_STREAM_VOLUME_FORMAT_CUBIC,
                                                           GST_STREAM_VOLUME_FORMAT_LINEAR, volume / 100.0);
    g_object_set(m_pPipeline, "volume", linear, nullptr);
}

double WMPPlayer::linearVolume() const
{
    if (!m_pPipeline)
        return -1.0;
    gdouble linear = 0.0;
    g_object_get(m_pPipeline, "volume", &linear, nullptr);
    return linear;
}

std::optional<WMPPlayer::Progress> WMPPlayer::progress() const
{
    std::unique_lock lock(m_pipelineMutex, std::try_to_lock);
    if (!lock.owns_lock() || !m_pPipeline || !m_bActive)
        return std::nullopt;
    gint64 position = 0;
    gint64 duration = 0;
    if (!gst_element_query_duration(m_pPipeline, GST_FORMAT_TIME, &duration) || duration <= 0 ||
        !gst_element_query_position(m_pPipeline, GST_FORMAT_TIME, &position))
        return std::nullopt;
    const std::int64_t total = duration / GST_MSECOND;
    return Progress{std::clamp<std::int64_t>(position / GST_MSECOND, 0, total), total};
}

double WMPPlayer::linearGain(double trackGainDb) const
{
    if (!m_bEvenLoudness || !std::isfinite(trackGainDb))
        return 1.0;
    // The volume element takes 0 to 10 (+20 dB).
    return std::clamp(std::pow(10.0, trackGainDb / 20.0), 0.0, 10.0);
}

void WMPPlayer::playFromURL(const std::string& url, double trackGainDb)
{
    startHandOver(url, linearGain(trackGainDb), false);
}

void WMPPlayer::cueURL(const std::string& url, double trackGainDb)
{
    if (!m_pPipeline || m_bActive)
        return;
    debugLog("WMPPlayer::cueURL: readying %s", url.c_str());
    startHandOver(url, linearGain(trackGainDb), true);
}

void WMPPlayer::startHandOver(const std::string& url, double gain, bool cue)
{
    auto pbDone = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(m_handOverMutex);
    joinHandOvers(true);
    const std::uint64_t ticket = ++m_iLatestTicket;
    m_iLatestHandOver = ticket;
    // A cue's reports are about no media the session knows of yet.
    m_iWantedTicket = cue ? 0 : ticket;
    m_iPreparedTicket = 0;
    m_iAbandonedTicket = 0;
    {
        // The old stream may still run out before the hand-over stops it; it must not switch.
        std::lock_guard busLock(g_busLock);
        if (m_pBusLink) {
            m_pBusLink->strPreparedUrl.clear();
            m_pBusLink->iPreparedTicket = 0;
        }
    }
    m_bCueHeld = cue;
    if (!cue) {
        m_bUrlTaken = false;
        m_bActive = true;
        // A new stream plays: whatever was paused is over.
        m_bPaused = false;
    }
    std::thread thread([this, url, ticket, pbDone, gain, cue] {
        handOver(url, ticket, gain, cue);
        *pbDone = true;
    });
    m_aHandOvers.push_back({std::move(thread), std::move(pbDone)});
}

bool WMPPlayer::playCuedStream(const std::string& url, std::uint64_t ticket, double linearGain)
{
    const bool cued = std::exchange(m_iCuedStream, 0) != 0 && m_strCuedStreamUrl == url;
    {
        std::lock_guard busLock(g_busLock);
        if (!cued || !m_pBusLink || m_pBusLink->bStreamFailed)
            return false;
    }
    // From here on what the stream reports is about this hand-over; the state change that ends
    // its preroll, if that is still under way, among it.
    startStream(ticket);
    g_object_set(m_pGainStage, "volume", linearGain, nullptr);
    m_bErrorReported = false;
    m_bHeldForBuffering = false;
    m_eTargetState = GST_STATE_PLAYING;
    debugLog("WMPPlayerPlayFromURL: the readied stream plays");
    queueStatus(ticket, "Connecting");
    if (steerPipeline() == GST_STATE_CHANGE_FAILURE)
        queueEvent({BusEvent::Kind::Error, ticket, GST_STATE_VOID_PENDING, 0, "could not start playing"});
    return true;
}

void WMPPlayer::handOver(const std::string& url, std::uint64_t ticket, double linearGain, bool cue)
{
    if (!cue)
        debugLog("WMPPlayerPlayFromURL: playing %s", url.c_str());
    {
        std::lock_guard lock(m_pipelineMutex);
        const bool wanted = [&] {
            std::lock_guard ticketLock(m_handOverMutex);
            return ticket == m_iLatestHandOver && ticket > m_iClosedTicket;
        }();
        if (!m_pPipeline) {
            debugLog("WMPPlayerPlayFromURL: g_pWMPPlayer is not valid, could not put URL");
        } else if (wanted && !cue && playCuedStream(url, ticket, linearGain)) {
            // The stream readied ahead plays on from where it waits.
        } else if (wanted) {
            m_iCuedStream = 0;
            // The URI can only change below PAUSED. Once there, what the old stream reported is stale
            // and everything reported from here on is about this URL.
            letGoOfStream();
            {
                // Below PAUSED no sample flows: the new stream starts at its own gain, and a
                // prepared stream's gain that never started is forgotten.
                std::lock_guard busLock(g_busLock);
                if (m_pBusLink)
                    m_pBusLink->oSwitchGain.reset();
            }
            g_object_set(m_pGainStage, "volume", linearGain, nullptr);
            startStream(ticket);
            m_bErrorReported = false;
            m_bHeldForBuffering = false;
            const GstState target = cue ? GST_STATE_PAUSED : GST_STATE_PLAYING;
            m_eTargetState = target;
            g_object_set(m_pPipeline, "uri", url.c_str(), nullptr);
            if (cue) {
                m_iCuedStream = ticket;
                m_strCuedStreamUrl = url;
            } else {
                queueStatus(ticket, "Connecting");
            }
            if (gst_element_set_state(m_pPipeline, target) == GST_STATE_CHANGE_FAILURE) {
                // A cue that fails is simply not there: the hand-over of its URL starts afresh.
                m_iCuedStream = 0;
                if (!cue)
                    queueEvent({BusEvent::Kind::Error, ticket, GST_STATE_VOID_PENDING, 0,
                                "could not start playing"});
            }
        }
    }
    std::lock_guard lock(m_handOverMutex);
    if (ticket == m_iLatestHandOver && !cue)
        m_bUrlTaken = true;
}

void WMPPlayer::prepareNextURL(const std::string& url, double trackGainDb)
{
    dropPreparedURL();
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(m_handOverMutex);
        ticket = ++m_iLatestTicket;
    }
    std::lock_guard lock(g_busLock);
    if (!m_pBusLink)
        return;
    debugLog("WMPPlayer::prepareNextURL: %s follows", url.c_str());
    m_pBusLink->strPreparedUrl = url;
    m_pBusLink->iPreparedTicket = ticket;
    m_pBusLink->dPreparedGain = linearGain(trackGainDb);
    m_iPreparedTicket = ticket;
}

void WMPPlayer::dropPreparedURL()
{
    const std::uint64_t prepared = std::exchange(m_iPreparedTicket, 0);
    if (prepared == 0)
        return;
    std::lock_guard lock(g_busLock);
    if (!m_pBusLink)
        return;
    if (m_pBusLink->iPreparedTicket == prepared) {
        m_pBusLink->strPreparedUrl.clear();
        m_pBusLink->iPreparedTicket = 0;
        return;
    }
    // playbin has taken it already; its start, or its failure, is where the current media ends.
    if (m_pBusLink->iSwitchTicket == prepared || m_pBusLink->iStreamTicket == prepared)
        m_iAbandonedTicket = prepared;
}

// On a streaming thread, when the current stream has handed all its data on: the moment playbin
// takes the next URI and plays it on without a gap. Nothing prepared lets the stream end as usual.
void WMPPlayer::onAboutToFinish(GstElement* playbin, gpointer data)
{
    std::string url;
    {
        std::lock_guard lock(g_busLock);
        auto& link = *static_cast<BusLink*>(data);
        if (!link.pQueue || link.iPreparedTicket == 0)
            return;
        url = std::move(link.strPreparedUrl);
        link.strPreparedUrl.clear();
        link.iSwitchTicket = std::exchange(link.iPreparedTicket, 0);
        link.oSwitchGain = link.dPreparedGain;
    }
    debugLog("WMPPlayer: switching to %s", url.c_str());
    g_object_set(playbin, "uri", url.c_str(), nullptr);
}

// The stream start is serialized with the samples: the last sample of the old stream has passed the
// stage, and the first of the prepared one has not yet.
GstPadProbeReturn WMPPlayer::onGainStageEvent(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_STREAM_START)
        return GST_PAD_PROBE_OK;
    std::optional<double> gain;
    {
        std::lock_guard lock(g_busLock);
        gain = std::exchange(static_cast<BusLink*>(data)->oSwitchGain, std::nullopt);
    }
    if (gain) {
        GstObject* stage = gst_pad_get_parent(pad);
        if (stage) {
            g_object_set(stage, "volume", *gain, nullptr);
            gst_object_unref(stage);
        }
        debugLog("WMPPlayer: the next track plays at gain %.3f", *gain);
    }
    return GST_PAD_PROBE_OK;
}

// The caller holds m_handOverMutex, except in the destructor, where no other thread calls in.
void WMPPlayer::joinHandOvers(bool finishedOnly)
{
    std::erase_if(m_aHandOvers, [finishedOnly](HandOver& handOver) {
        if (finishedOnly && !*handOver.pbDone)
            return false;
        handOver.thread.join();
        return true;
    });
}

GstBusSyncReply WMPPlayer::onBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    // The bus hands the message over and frees none it is told to drop. Each message holds its
    // source element, so one kept would keep that stream's decoders and buffers alive for good.
    const std::unique_ptr<GstMessage, MessageUnref> owned(message);
    BusEvent event;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_STATE_CHANGED:
        event.kind = BusEvent::Kind::StateChanged;
        gst_message_parse_state_changed(message, nullptr, &event.newState, nullptr);
        break;
    case GST_MESSAGE_BUFFERING:
        event.kind = BusEvent::Kind::Buffering;
        gst_message_parse_buffering(message, &event.percent);
        break;
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gchar* details = nullptr;
        gst_message_parse_error(message, &error, &details);
        event.kind = BusEvent::Kind::Error;
        event.text = error ? error->message : "unknown error";
        // A copy taken under the element's own lock: the name was written by whichever thread made
        // the element, and this is a streaming thread.
        gchar* source = GST_MESSAGE_SRC(message) ? gst_object_get_name(GST_MESSAGE_SRC(message)) : nullptr;
        debugLog("WMPPlayer: error from %s: %s (%s)", source ? source : "?", event.text.c_str(),
                 details ? details : "");
        g_free(source);
        g_clear_error(&error);
        g_free(details);
        break;
    }
    case GST_MESSAGE_EOS:
        event.kind = BusEvent::Kind::EndOfStream;
        break;
    case GST_MESSAGE_STREAM_START:
        event.kind = BusEvent::Kind::StreamStarted;
        break;
    default:
        return GST_BUS_DROP;
    }
    std::lock_guard lock(g_busLock);
    auto& link = *static_cast<BusLink*>(data);
    // Every element inside playbin reports its own changes; only the whole pipeline's count.
    const bool fromPipeline = GST_MESSAGE_SRC(message) == link.pPipeline;
    if (event.kind == BusEvent::Kind::StateChanged && !fromPipeline)
        return GST_BUS_DROP;
    if (event.kind == BusEvent::Kind::StreamStarted) {
        // The first stream of a hand-over starts with the hand-over's own ticket; only a switch
        // to a prepared URL changes which stream the reports are about.
        if (!fromPipeline || link.iSwitchTicket == 0)
            return GST_BUS_DROP;
        link.iStreamTicket = std::exchange(link.iSwitchTicket, 0);
        link.bStreamFailed = false;
    }
    if (event.kind == BusEvent::Kind::Error) {
        // Once playbin has taken the prepared URL the old stream has nothing left to read: the
        // failure is the prepared stream's.
        if (link.iSwitchTicket != 0)
            link.iStreamTicket = std::exchange(link.iSwitchTicket, 0);
        link.bStreamFailed = true;
    }
    event.ticket = link.iStreamTicket;
    postLocked(link, std::move(event));
    return GST_BUS_DROP;
}

void WMPPlayer::releaseBusLink(gpointer data)
{
    std::lock_guard lock(g_busLock);
    delete static_cast<BusLink*>(data);
}

// One message per event, so that no event waits on how an earlier message was handled; a later
// message may find the inbox already emptied. Posting under the lock lets the destructor know that
// no handler is still using the queue once it has detached the link.
void WMPPlayer::postLocked(BusLink& link, BusEvent event)
{
    if (!link.pQueue)
        return;
    link.aInbox.push_back(std::move(event));
    link.pQueue->post(UM_PLAYER_EVENT);
}

void WMPPlayer::queueStatus(std::uint64_t ticket, std::string text)
{
    BusEvent event;
    event.ticket = ticket;
    event.text = std::move(text);
    queueEvent(std::move(event));
}

void WMPPlayer::queueEvent(BusEvent event)
{
    std::lock_guard lock(g_busLock);
    if (m_pBusLink)
        postLocked(*m_pBusLink, std::move(event));
}

void WMPPlayer::handlePendingEvents()
{
    std::vector<BusEvent> events;
    {
        std::lock_guard lock(g_busLock);
        if (m_pBusLink)
            events.swap(m_pBusLink->aInbox);
    }
    for (const BusEvent& event : events) {
        // An event handler may close or replace the media, which makes the rest stale. A stream that
        // failed stays failed: what its elements still report must not look like a new start.
        if (event.ticket == m_iWantedTicket && !m_bErrorReported)
            applyEvent(event);
        else
            applyPreparedEvent(event);
    }
}

bool WMPPlayer::applyPreparedEvent(const BusEvent& event)
{
    const bool switchReport =
        event.kind == BusEvent::Kind::StreamStarted || event.kind == BusEvent::Kind::Error;
    if (event.ticket == 0 || !switchReport)
        return false;
    if (event.ticket == m_iAbandonedTicket) {
        // What now plays was dropped after playbin took it: for the session the media simply ended.
        debugLog("WMPPlayer: a dropped URL started playing, stopping it");
        close();
        playStateMediaEnded();
        return true;
    }
    if (event.ticket != m_iPreparedTicket)
        return false;
    m_iPreparedTicket = 0;
    m_iWantedTicket = event.ticket;
    m_bErrorReported = false;
    m_bActive = true;
    m_events.preparedTrackStarted();
    // The session may have stopped everything when it heard of the change.
    if (m_iWantedTicket != event.ticket)
        return true;
    if (event.kind == BusEvent::Kind::Error)
        applyEvent(event);
    else
        // The pipeline plays on without a state change, so nothing else reports it.
        onStatusText("Playing");
    return true;
}

GstState WMPPlayer::wantedState() const
{
    return m_eTargetState == GST_STATE_PLAYING && m_bHeldForBuffering ? GST_STATE_PAUSED
                                                                      : m_eTargetState.load();
}

// Only NULL surely stops every streaming thread of a stream that failed half-way. Any other stream
// stops in READY: in NULL playbin throws its audio chain away and builds a new one for the next URL,
// and GStreamer 1.22 never frees the old chain's soft-volume element, a few KiB on every track. The
// destructor still takes the pipeline to NULL.
GstState WMPPlayer::stateToLetGo() const
{
    std::lock_guard lock(g_busLock);
    return m_pBusLink && m_pBusLink->bStreamFailed ? GST_STATE_NULL : GST_STATE_READY;
}

// When a prepared stream failed while playbin switched to it, its source sits below the rest of
// the pipeline, and the way down first brings it up to PAUSED: it asks for the failed URL again and
// the change goes on asynchronously, or fails half-way. A URI set before the pipeline is down is lost
// to that stream, so this waits for the change (briefly: it only ever asks again for what failed) and
// goes down once more from wherever it stopped.
void WMPPlayer::letGoOfStream()
{
    const GstState target = stateToLetGo();
    constexpr int kAttempts = 3;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        GstStateChangeReturn result = gst_element_set_state(m_pPipeline, target);
        GstState current = GST_STATE_VOID_PENDING;
        if (result != GST_STATE_CHANGE_FAILURE)
            result = gst_element_get_state(m_pPipeline, &current, nullptr, 2 * GST_SECOND);
        if (result != GST_STATE_CHANGE_FAILURE && result != GST_STATE_CHANGE_ASYNC && current == target)
            return;
        debugLog("WMPPlayer: the old stream did not let go at once (attempt %d)", attempt);
    }
}

std::uint64_t WMPPlayer::streamTicket() const
{
    std::lock_guard lock(g_busLock);
    return m_pBusLink ? m_pBusLink->iStreamTicket : 0;
}

void WMPPlayer::startStream(std::uint64_t ticket)
{
    std::lock_guard lock(g_busLock);
    m_pBusLink->iStreamTicket = ticket;
    m_pBusLink->bStreamFailed = false;
    m_pBusLink->iSwitchTicket = 0;
    // A URL prepared after this hand-over was asked for follows this stream.
    if (m_pBusLink->iPreparedTicket < ticket) {
        m_pBusLink->strPreparedUrl.clear();
        m_pBusLink->iPreparedTicket = 0;
    }
}

// Setting a state while playbin commits an asynchronous change from a streaming thread can leave it
// waiting forever, so while a change is under way this waits for the state-changed report that ends
// it and steers again from there.
GstStateChangeReturn WMPPlayer::steerPipeline()
{
    GstState current = GST_STATE_VOID_PENDING;
    const GstStateChangeReturn now = gst_element_get_state(m_pPipeline, &current, nullptr, 0);
    if (now == GST_STATE_CHANGE_ASYNC)
        return now;
    const GstState wanted = wantedState();
    if (current == wanted && now != GST_STATE_CHANGE_FAILURE)
        return GST_STATE_CHANGE_SUCCESS;
    return gst_element_set_state(m_pPipeline, wanted);
}

void WMPPlayer::applyEvent(const BusEvent& event)
{
    switch (event.kind) {
    case BusEvent::Kind::Status:
        onStatusText(event.text);
        break;
    case BusEvent::Kind::StateChanged: {
        // pause() and stop() report their own status: PAUSED is also passed on the way up to PLAYING
        // and held for buffering, and a pipeline already there reports no change.
        std::unique_lock lock(m_pipelineMutex);
        const bool playing = event.newState == GST_STATE_PLAYING && wantedState() == GST_STATE_PLAYING;
        if (m_pPipeline)
            steerPipeline();
        lock.unlock();
        if (playing)
            onStatusText("Playing");
        break;
    }
    case BusEvent::Kind::Buffering:
        applyBuffering(event.percent);
        break;
    case BusEvent::Kind::Error:
        onStatusText("Error: " + event.text);
        break;
    case BusEvent::Kind::EndOfStream:
        onPlayState(kPlayStateMediaEnded);
        break;
    case BusEvent::Kind::StreamStarted:
        break;
    }
}

// Buffering below 100% holds the pipeline in PAUSED, as GStreamer expects of an application playing
// a network stream, and resumes it once the buffer is full unless the listener paused meanwhile.
void WMPPlayer::applyBuffering(int percent)
{
    {
        std::lock_guard lock(m_pipelineMutex);
        if (!m_pPipeline || m_eTargetState != GST_STATE_PLAYING)
            return;
        const bool held = percent < 100;
        if (std::exchange(m_bHeldForBuffering, held) != held)
            steerPipeline();
        if (!held)
            return;
    }
    onStatusText("Buffering (" + std::to_string(percent) + "%)");
}

void WMPPlayer::onStatusText(std::string_view text)
{
    m_strStatus = firstCharacters(text, kMaxStatusLength);
    if (m_strStatus.empty()) {
        debugLog("WMPPlayer::statusChange: received zero-length status, throwing error");
        reportError();
        return;
    }
    switch (classifyStatus(m_strStatus)) {
    case StatusKind::Error:
        debugLog("WMPPlayer::statusChange: logged an error");
        reportError();
        return;
    case StatusKind::Playing:
        m_events.markPlaybackStarted();
        m_bBuffering = false;
        break;
    case StatusKind::Paused:
        break;
    case StatusKind::Other:
        m_events.markWaitingForPlayback();
        m_bBuffering = true;
        break;
    }
    debugLog("WMPPlayer::statusChange:[%zu] '%s' ", countCharacters(m_strStatus), m_strStatus.c_str());
    m_events.statusChanged();
}

void WMPPlayer::onPlayState(int state)
{
    if (state == kPlayStateMediaEnded)
        playStateMediaEnded();
}

void WMPPlayer::reportError()
{
    m_bActive = false;
    if (!m_bErrorReported.exchange(true))
        m_events.handlePlaybackError();
}

void WMPPlayer::playStateMediaEnded()
{
    m_bActive = false;
    debugLog("WMPPlayer::playStateMediaEnded: calling g_Velmara->nextTrack()");
    m_events.nextTrack();
}
