#include "service/SongAnalysis.h"

#include "service/GstFileJob.h"
#include "service/SoundMeter.h"

#include <gst/app/gstappsink.h>

#include <memory>

namespace service {

namespace {

constexpr int kSampleRate = 44100;
// A stall this long in a local file means the decoder is stuck, not slow.
constexpr GstClockTime kStallLimit = 30 * GST_SECOND;
// How often a wait for samples looks at the bus and the stop flag.
constexpr GstClockTime kPullStep = GST_SECOND / 10;

// Fixed text: the path is set on the source as a property, never spliced in. Surround is mixed
// down to stereo, which loudness measures as listeners hear it on two speakers.
constexpr const char* kPipeline = "filesrc name=src ! decodebin ! audioconvert ! audioresample ! "
                                  "audio/x-raw,format=F32LE,layout=interleaved,rate=44100,channels=[1,2] ! "
                                  "appsink name=sink sync=false max-buffers=16";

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
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);

    std::unique_ptr<GstBus, GstObjectDeleter> bus(gst_element_get_bus(pipeline.get()));
    std::unique_ptr<SoundMeter> meter;
    bool finished = false;
    GstClockTime stalled = 0;
    while (!(stop && stop->load())) {
        std::unique_ptr<GstSample, SampleDeleter> sample(
            gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), kPullStep));
        if (!sample) {
            // A decoder that fails posts on the bus and never reaches the sink: look there too.
            if (gst_app_sink_is_eos(GST_APP_SINK(sink.get()))) {
                finished = meter != nullptr;
                if (!finished)
                    error = "no audio in the file";
                break;
            }
            if (GstMessage* message = gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR)) {
                error = errorText(message);
                break;
            }
            stalled += kPullStep;
            if (stalled >= kStallLimit) {
                error = "the decoder stalled";
                break;
            }
            continue;
        }
        stalled = 0;
        if (!meter) {
            int channels = 1;
            if (const GstCaps* caps = gst_sample_get_caps(sample.get()))
                gst_structure_get_int(gst_caps_get_structure(caps, 0), "channels", &channels);
            meter = std::make_unique<SoundMeter>(channels, kSampleRate);
            if (!meter->ready()) {
                error = "cannot set up the measures";
                break;
            }
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // Frames of channels floats: the caps above allow nothing else.
            meter->feed(reinterpret_cast<const float*>(map.data),
                        map.size / sizeof(float) / static_cast<std::size_t>(meter->channels()));
            gst_buffer_unmap(buffer, &map);
        }
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (stop && stop->load() && !finished) {
        error = "stopped";
        return std::nullopt;
    }
    if (!finished)
        return std::nullopt;
    return meter->result();
}

} // namespace service
