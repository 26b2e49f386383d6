#include "service/tests/support/ServiceFixture.h"

#include <gst/gst.h>

#include <algorithm>

namespace service::testing {
namespace {

// Decodes a URL with GStreamer's own HTTP source, as the player does, and returns the seconds of
// audio it yielded, or a negative number when the pipeline failed.
double decodedSeconds(const std::string& url)
{
    gst_init(nullptr, nullptr);
    const std::string description = "souphttpsrc location=" + url +
                                    " ! oggdemux ! vorbisdec ! audioconvert ! audioresample ! "
                                    "audio/x-raw,format=S16LE,channels=2,rate=44100 ! "
                                    "fakesink name=sink sync=false signal-handoffs=true";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline || error) {
        g_clear_error(&error);
        return -1;
    }
    // The end of the last buffer's time span, not a byte count: a source that reconnects under load
    // may hand a stretch over twice, which must not read as a longer track.
    guint64 end = 0;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_signal_connect(
        sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer* buffer, GstPad*, gpointer latest) {
            if (GST_BUFFER_PTS_IS_VALID(buffer) && GST_BUFFER_DURATION_IS_VALID(buffer)) {
                guint64& last = *static_cast<guint64*>(latest);
                last = std::max<guint64>(last, GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer));
            }
        }),
        &end);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 30 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool finished = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message)
        gst_message_unref(message);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return finished ? static_cast<double>(end) / GST_SECOND : -1;
}

class PlaybackTest : public ServiceTest
{
};

TEST_F(PlaybackTest, GStreamerPlaysBothQualitiesForTheTrackLength)
{
    for (const char* path : {"/media/audio/7-hq.ogg", "/media/audio/7-lq.ogg", "/media/ads/2-lq.ogg"}) {
        const double seconds = decodedSeconds(service->httpBase() + path);
        EXPECT_NEAR(seconds, 2.0, 0.1) << path;
    }
}

} // namespace
} // namespace service::testing
