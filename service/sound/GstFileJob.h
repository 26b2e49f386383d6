#pragma once

#include <gst/gst.h>

#include <functional>
#include <memory>
#include <string>

namespace service {

struct GstObjectDeleter
{
    void operator()(gpointer object) const { gst_object_unref(object); }
};
using GstPtr = std::unique_ptr<GstElement, GstObjectDeleter>;

// Runs one GStreamer pipeline that ends in a filesink named "sink" and moves its file into place:
// the file is written in full or not at all. The description is fixed text; paths and other
// outside values are set as element properties by configure, never spliced into it.
class GstFileJob
{
public:
    // A long library track takes a while to transcode on a busy machine.
    static constexpr int kTimeoutSeconds = 600;

    // configure runs before the pipeline starts, feed after it was set playing.
    static bool run(const std::string& description, const std::string& path, std::string& error,
                    const std::function<void(GstElement* pipeline)>& configure,
                    const std::function<void(GstElement* pipeline)>& feed);
};

} // namespace service
