/*
 * Turns a buffer of synthetic samples into an Ogg Vorbis file through a GStreamer pipeline built
 * from a text description. The pipeline differs by quality. The whole buffer is pushed through
 * appsrc, followed by end-of-stream, and the function waits on the bus for the end or an error.
 * Output goes to a ".part" file, which is renamed to the final path only on success and removed on
 * any failure.
 */
#include "service/AudioEncoder.h"

#include "service/AudioSynth.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace service {

namespace {

struct GstObjectDeleter
{
    // This single deleter releases the pipeline, its named elements and the bus when their
    // pointers go out of scope.
    void operator()(gpointer object) const { gst_object_unref(object); }
};
using GstPtr = std::unique_ptr<GstElement, GstObjectDeleter>;

// The bit rate is held within a band, because the synthetic music is so simple that an average
// target alone lets the encoder drop far below it.
const char* pipelineFor(AudioQuality quality)
{
    if (quality == AudioQuality::High)
        return "appsrc name=source format=time ! audioconvert ! "
               "vorbisenc managed=true bitrate=128000 min-bitrate=120000 max-bitrate=136000 ! "
               "oggmux ! filesink name=sink";
    // Low quality resamples and downmixes to mono at 22050 Hz through the caps filter before
    // encoding; high quality keeps the source channels and rate.
    return "appsrc name=source format=time ! audioconvert ! audioresample ! "
           "audio/x-raw,channels=1,rate=22050 ! "
           "vorbisenc managed=true bitrate=40000 min-bitrate=36000 max-bitrate=44000 ! "
           "oggmux ! filesink name=sink";
}

} // namespace

bool AudioEncoder::encode(const std::vector<std::int16_t>& samples, AudioQuality quality,
                          const std::string& path, std::string& error)
{
    GError* parseError = nullptr;
    GstPtr pipeline(gst_parse_launch(pipelineFor(quality), &parseError));
    // gst_parse_launch can return a pipeline and still set an error, so either sign counts as
    // failure. A pipeline that was returned is then released by its GstPtr.
    if (!pipeline || parseError) {
        error = std::string("cannot build the encoder: ") + (parseError ? parseError->message : "unknown");
        g_clear_error(&parseError);
        return false;
    }
    // Writing to a side file means the final path only ever holds a complete encoding.
    const std::string temporary = path + ".part";
    GstPtr source(gst_bin_get_by_name(GST_BIN(pipeline.get()), "source"));
    GstPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    g_object_set(sink.get(), "location", temporary.c_str(), nullptr);

    // The caps must match the samples' actual layout, or audioconvert would misread the bytes.
    GstCaps* caps = gst_caps_new_simple(
        "audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING, "interleaved", "rate",
        G_TYPE_INT, AudioSynth::kSampleRate, "channels", G_TYPE_INT, AudioSynth::kChannels, nullptr);
    gst_app_src_set_caps(GST_APP_SRC(source.get()), caps);
    gst_caps_unref(caps);

    const gsize bytes = samples.size() * sizeof(std::int16_t);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    gst_buffer_fill(buffer, 0, samples.data(), bytes);
    GST_BUFFER_PTS(buffer) = 0;
    // The duration is the frame count divided by the rate. For example, 441000 interleaved stereo
    // samples make 220500 frames, which is 5 seconds at 44100 Hz.
    GST_BUFFER_DURATION(buffer) =
        gst_util_uint64_scale(samples.size() / AudioSynth::kChannels, GST_SECOND, AudioSynth::kSampleRate);

    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    gst_app_src_push_buffer(GST_APP_SRC(source.get()), buffer); // takes the buffer
    // Ending the stream right after the single buffer lets the muxer finish the file and makes the
    // bus post EOS.
    gst_app_src_end_of_stream(GST_APP_SRC(source.get()));

    std::unique_ptr<GstBus, GstObjectDeleter> bus(gst_element_get_bus(pipeline.get()));
    // A wait of up to 60 seconds returns no message on timeout, which is reported as a plain
    // "encoding failed".
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus.get(), 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (!ok) {
        error = "encoding failed";
        if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* failure = nullptr;
            gst_message_parse_error(message, &failure, nullptr);
            error += std::string(": ") + (failure ? failure->message : "");
            g_clear_error(&failure);
        }
    }
    if (message)
        gst_message_unref(message);
    // Stopping the pipeline before the rename makes filesink close the file first.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);

    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot move " + temporary + " into place: " + std::strerror(errno);
        ok = false;
    }
    // Any failure, including a failed rename, removes the partial output.
    if (!ok)
        std::remove(temporary.c_str());
    return ok;
}

} // namespace service
