#include "service/sound/SongAnalysis.h"

#include "service/sound/GstFileJob.h"
#include "service/sound/SoundMeter.h"

#include <gst/app/gstappsink.h>

#include <cstdint>
#include <memory>
#include <mutex>

namespace service {

namespace {

constexpr int kSampleRate = 44100;
// A stall this long in a local file means the decoder is stuck, not slow.
constexpr GstClockTime kStallLimit = 30 * GST_SECOND;
// How often the wait for the end looks at the stop flag and for progress.
constexpr GstClockTime kPollStep = GST_SECOND / 10;

// Fixed text: the path is set on the source as a property, never spliced in. Surround is mixed
// down to stereo, which loudness measures as listeners hear it on two speakers.
constexpr const char* kPipeline = "filesrc name=src ! decodebin ! audioconvert ! audioresample ! "
                                  "audio/x-raw,format=F32LE,layout=interleaved,rate=44100,channels=[1,2] ! "
                                  "appsink name=sink sync=false";

struct SampleDeleter
{
    void operator()(GstSample* sample) const { gst_sample_unref(sample); }
};

// Takes the message.
std::string errorText(GstMessage* message)
{
    GError* failure = nullptr;
    gst_message_parse_error(message, &failure, nullptr);
    std::string text = failure ? failure->message : "the decoder failed";
    g_clear_error(&failure);
    gst_message_unref(message);
    return text;
}

} // namespace

namespace {

// What the streaming thread hears, measured where it arrives: handing every buffer to another
// thread would cost a wake-up each, as much as the measures themselves.
struct Listening
{
    std::mutex mutex;
    std::unique_ptr<SoundMeter> meter;
    bool broken = false;
    std::atomic<std::uint64_t> buffers{0};
};

GstFlowReturn onSample(GstAppSink* sink, gpointer data)
{
    auto& listening = *static_cast<Listening*>(data);
    std::unique_ptr<GstSample, SampleDeleter> sample(gst_app_sink_pull_sample(sink));
    if (!sample)
        return GST_FLOW_ERROR;
    const std::lock_guard lock(listening.mutex);
    if (!listening.meter) {
        int channels = 1;
        if (const GstCaps* caps = gst_sample_get_caps(sample.get()))
            gst_structure_get_int(gst_caps_get_structure(caps, 0), "channels", &channels);
        listening.meter = std::make_unique<SoundMeter>(channels, kSampleRate);
        listening.broken = !listening.meter->ready();
    }
    if (listening.broken)
        return GST_FLOW_ERROR;
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // Frames of channels floats: the caps of the pipeline allow nothing else.
        listening.meter->feed(reinterpret_cast<const float*>(map.data),
                              map.size / sizeof(float) /
                                  static_cast<std::size_t>(listening.meter->channels()));
        gst_buffer_unmap(buffer, &map);
    }
    ++listening.buffers;
    return GST_FLOW_OK;
}

} // namespace

std::optional<SongSound> SongAnalysis::analyse(const std::string& path, std::string& error,
                                               const std::atomic<bool>* stop)
{
    GError* parseError = nullptr;
    GstPtr pipeline(gst_parse_launch(kPipeline, &parseError));
    if (!pipeline || parseError) {
        error = std::string("cannot build the decoder: ") + (parseError ? parseError->message : "unknown");
        g_clear_error(&parseError);
        return std::nullopt;
    }
    GstPtr source(gst_bin_get_by_name(GST_BIN(pipeline.get()), "src"));
    GstPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    g_object_set(source.get(), "location", path.c_str(), nullptr);
    Listening listening;
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, &listening, nullptr);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);

    std::unique_ptr<GstBus, GstObjectDeleter> bus(gst_element_get_bus(pipeline.get()));
    bool finished = false;
    GstClockTime stalled = 0;
    std::uint64_t heard = 0;
    while (!(stop && stop->load())) {
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus.get(), kPollStep, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            gst_message_unref(message);
            finished = true;
            break;
        }
        if (message) {
            error = errorText(message);
            break;
        }
        const std::uint64_t now = listening.buffers.load();
        stalled = now == heard ? stalled + kPollStep : 0;
        heard = now;
        if (stalled >= kStallLimit) {
            error = "the decoder stalled";
            break;
        }
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (stop && stop->load() && !finished) {
        error = "stopped";
        return std::nullopt;
    }
    if (!finished)
        return std::nullopt;
    const std::lock_guard lock(listening.mutex);
    if (!listening.meter) {
        error = "no audio in the file";
        return std::nullopt;
    }
    return listening.meter->result();
}

} // namespace service
