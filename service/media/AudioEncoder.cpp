/*
 * Encodes audio to Ogg Vorbis files through GStreamer pipelines run by GstFileJob, with the
 * encoder settings chosen by quality in encoderFor. encode feeds synthesized samples from memory
 * into an appsrc with fixed raw caps, one timestamped second at a time; transcode instead reads
 * from disk any file GStreamer can decode. Both name their source element "source" so that their
 * configure and feed steps can find it.
 */
#include "service/media/AudioEncoder.h"

#include "service/catalogue/AudioSynth.h"
#include "service/sound/GstFileJob.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>

namespace service {

namespace {

// The bit rate is held within a band, because the synthetic music is so simple that an average
// target alone lets the encoder drop far below it.
std::string encoderFor(AudioQuality quality)
{
    if (quality == AudioQuality::High)
        return "audioconvert ! vorbisenc managed=true bitrate=128000 min-bitrate=120000 max-bitrate=136000 ! "
               "oggmux ! filesink name=sink";
    // Low quality resamples down to mono at 22050 Hz before encoding; high quality keeps whatever
    // channels and rate come in.
    return "audioconvert ! audioresample ! audio/x-raw,channels=1,rate=22050 ! "
           "vorbisenc managed=true bitrate=40000 min-bitrate=36000 max-bitrate=44000 ! "
           "oggmux ! filesink name=sink";
}

constexpr auto kChannels = static_cast<std::size_t>(AudioSynth::kChannels);
// Frames per buffer equal the sample rate, so each buffer holds one second; a frame is one sample
// for each channel.
constexpr auto kFramesPerBuffer = static_cast<std::size_t>(AudioSynth::kSampleRate); // one second

} // namespace

bool AudioEncoder::encode(const std::vector<std::int16_t>& samples, AudioQuality quality,
                          const std::string& path, std::string& error)
{
    const auto configure = [](GstElement* pipeline) {
        GstPtr source(gst_bin_get_by_name(GST_BIN(pipeline), "source"));
        // The caps describe the samples exactly as AudioSynth makes them; set_caps keeps its own
        // reference, so this one is released right after.
        GstCaps* caps = gst_caps_new_simple(
            "audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING, "interleaved", "rate",
            G_TYPE_INT, AudioSynth::kSampleRate, "channels", G_TYPE_INT, AudioSynth::kChannels, nullptr);
        gst_app_src_set_caps(GST_APP_SRC(source.get()), caps);
        gst_caps_unref(caps);
    };
    // The samples go in pieces of a second: libvorbis fails on a track handed over as one buffer
    // once it is a minute or longer.
    const auto feed = [&samples](GstElement* pipeline) {
        GstPtr source(gst_bin_get_by_name(GST_BIN(pipeline), "source"));
        // Only whole frames are sent: a trailing sample that does not fill every channel is left
        // out.
        const std::size_t frames = samples.size() / kChannels;
        for (std::size_t first = 0; first < frames; first += kFramesPerBuffer) {
            const std::size_t count = std::min(kFramesPerBuffer, frames - first);
            const gsize bytes = count * kChannels * sizeof(std::int16_t);
            GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
            gst_buffer_fill(buffer, 0, samples.data() + first * kChannels, bytes);
            // Times come from the frame position. With 100000 frames at rate 44100, the buffers
            // hold 44100, 44100 and 11800 frames, and the last one starts at 2 s and lasts about
            // 0.27 s.
            GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(first, GST_SECOND, AudioSynth::kSampleRate);
            GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(count, GST_SECOND, AudioSynth::kSampleRate);
            if (gst_app_src_push_buffer(GST_APP_SRC(source.get()), buffer) != GST_FLOW_OK) // takes the buffer
                break;
        }
        // Sent even after a refused push, so that the pipeline is told the input is over.
        gst_app_src_end_of_stream(GST_APP_SRC(source.get()));
    };
    return GstFileJob::run("appsrc name=source format=time ! " + encoderFor(quality), path, error, configure,
                           feed);
}

bool AudioEncoder::transcode(const std::string& source, AudioQuality quality, const std::string& path,
                             std::string& error)
{
    const auto configure = [&source](GstElement* pipeline) {
        GstPtr reader(gst_bin_get_by_name(GST_BIN(pipeline), "source"));
        g_object_set(reader.get(), "location", source.c_str(), nullptr);
    };
    return GstFileJob::run("filesrc name=source ! decodebin ! " + encoderFor(quality), path, error, configure,
                           [](GstElement*) {});
}

} // namespace service
