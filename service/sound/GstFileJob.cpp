/*
 * Builds a GStreamer pipeline from the description and points its sink at a .part file beside
 * path. The caller then configures the pipeline, and after it is set playing, feeds it. The job
 * waits for end of stream or an error. Only after a clean end is the .part file renamed onto path;
 * on any failure the .part file is removed and error holds the reason.
 */
#include "service/sound/GstFileJob.h"

#include <cstdio>
#include <cstring>

namespace service {

bool GstFileJob::run(const std::string& description, const std::string& path, std::string& error,
                     const std::function<void(GstElement* pipeline)>& configure,
                     const std::function<void(GstElement* pipeline)>& feed)
{
    GError* parseError = nullptr;
    GstPtr pipeline(gst_parse_launch(description.c_str(), &parseError));
    if (!pipeline || parseError) {
        error = std::string("cannot build the pipeline: ") + (parseError ? parseError->message : "unknown");
        g_clear_error(&parseError);
        return false;
    }
    // Writing beside the target lets a single rename replace path in one step.
    const std::string temporary = path + ".part";
    GstPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    g_object_set(sink.get(), "location", temporary.c_str(), nullptr);
    configure(pipeline.get());
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    feed(pipeline.get());

    std::unique_ptr<GstBus, GstObjectDeleter> bus(gst_element_get_bus(pipeline.get()));
    // Waits up to kTimeoutSeconds. A timeout gives a null message, which counts as a failure with
    // no further detail.
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus.get(), kTimeoutSeconds * GST_SECOND,
                                   static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (!ok) {
        error = "the pipeline failed";
        if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* failure = nullptr;
            gst_message_parse_error(message, &failure, nullptr);
            error += std::string(": ") + (failure ? failure->message : "");
            g_clear_error(&failure);
        }
    }
    if (message)
        gst_message_unref(message);
    // The pipeline is stopped before the rename, so the filesink has closed its file by then.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);

    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        // errno here is the one set by the failed rename.
        error = "cannot move " + temporary + " into place: " + std::strerror(errno);
        ok = false;
    }
    // This also removes a file that was written in full but could not be moved into place.
    if (!ok)
        std::remove(temporary.c_str());
    return ok;
}

} // namespace service
