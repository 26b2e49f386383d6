/*
 * Turns a picture into a square PNG of the given side by running a GStreamer pipeline through
 * GstFileJob. Both entry points share the decode, convert, scale and encode chain from scalerFrom
 * and differ only in the source: scaleBytes pushes an in-memory picture into an appsrc, while
 * scaleFile points a filesrc at a path.
 */
#include "service/media/ArtScaler.h"

#include "service/sound/GstFileJob.h"

#include <gst/app/gstappsrc.h>

namespace service {

namespace {

// For size 300 the caps read width=300,height=300 with square pixels, so a picture that is not
// square is stretched to fit; pngenc snapshot=true encodes one frame and then ends the stream.
std::string scalerFrom(const std::string& source, int size)
{
    const std::string side = std::to_string(size);
    return source + " ! decodebin ! videoconvert ! videoscale ! video/x-raw,width=" + side +
           ",height=" + side + ",pixel-aspect-ratio=1/1 ! pngenc snapshot=true ! filesink name=sink";
}

} // namespace

bool ArtScaler::scaleBytes(const std::string& picture, int size, const std::string& path, std::string& error)
{
    // The whole picture goes in as one buffer followed by end-of-stream, so the decoder sees it
    // complete.
    const auto feed = [&picture](GstElement* pipeline) {
        GstPtr source(gst_bin_get_by_name(GST_BIN(pipeline), "source"));
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, picture.size(), nullptr);
        gst_buffer_fill(buffer, 0, picture.data(), picture.size());
        gst_app_src_push_buffer(GST_APP_SRC(source.get()), buffer); // takes the buffer
        gst_app_src_end_of_stream(GST_APP_SRC(source.get()));
    };
    return GstFileJob::run(
        scalerFrom("appsrc name=source", size), path, error, [](GstElement*) {}, feed);
}

bool ArtScaler::scaleFile(const std::string& picturePath, int size, const std::string& path,
                          std::string& error)
{
    const auto configure = [&picturePath](GstElement* pipeline) {
        GstPtr source(gst_bin_get_by_name(GST_BIN(pipeline), "source"));
        g_object_set(source.get(), "location", picturePath.c_str(), nullptr);
    };
    return GstFileJob::run(scalerFrom("filesrc name=source", size), path, error, configure,
                           [](GstElement*) {});
}

} // namespace service
