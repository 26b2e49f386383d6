#include "platform/Image.h"

#include "base/DebugLog.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace platform {

namespace {

// Album art and banners are a few hundred pixels wide; a larger claim is refused before a single
// pixel is allocated, since a few bytes of header can ask for gigabytes.
constexpr int kMaxSide = 4096;

// What the loader is asked for when it reports the image's size.
struct SizeRequest
{
    int width = 0; // the size shown; 0 for the image's own
    int height = 0;
    bool refused = false;
};

void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data)
{
    auto* request = static_cast<SizeRequest*>(data);
    if (width > kMaxSide || height > kMaxSide) {
        debugLog("Image::decode: refused a %d x %d image, larger than %d x %d", width, height, kMaxSide,
                 kMaxSide);
        request->refused = true;
        // A size of 0 x 0 tells the format's loader to stop before it allocates anything.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    // Art of 500 x 500 shown at 93 x 93 need not be kept at full size while it is made RGBA and
    // scaled: the loader brings it down to twice the size shown (JPEG decodes at that size), and
    // the bicubic-quality scaling below does the rest, so the result looks the same.
    const int limitWidth = 2 * request->width;
    const int limitHeight = 2 * request->height;
    if (request->width > 0 && request->height > 0 && width > limitWidth && height > limitHeight)
        gdk_pixbuf_loader_set_size(loader, limitWidth, limitHeight);
}

} // namespace

std::unique_ptr<Image> Image::decode(std::string_view bytes, int width, int height)
{
    if (bytes.empty())
        return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    SizeRequest request{width, height};
    g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &request);
    GError* error = nullptr;
    const bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
    // Close even after a failed write: the loader must always be closed before it is released.
    const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
    if (error)
        g_error_free(error);
    // A loader that reads everything before it reports the size has decoded by now; refuse its
    // result all the same.
    GdkPixbuf* decoded =
        (written && closed && !request.refused) ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (!decoded) {
        g_object_unref(loader);
        return nullptr;
    }
    // The loader is released (and with it the full-size decode) before scaling, and the alpha
    // channel is added to the image at its final size, so that no large copy is alive at once.
    g_object_ref(decoded);
    g_object_unref(loader);
    if (width > 0 && height > 0 &&
        (gdk_pixbuf_get_width(decoded) != width || gdk_pixbuf_get_height(decoded) != height)) {
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(decoded, width, height, GDK_INTERP_HYPER);
        g_object_unref(decoded);
        if (!scaled)
            return nullptr;
        decoded = scaled;
    }
    GdkPixbuf* withAlpha = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
    g_object_unref(decoded);
    if (!withAlpha)
        return nullptr;
    return std::unique_ptr<Image>(new Image(withAlpha));
}

Image::Image(GdkPixbuf* pixbuf) : m_pixbuf(pixbuf)
{
}

Image::~Image()
{
    g_object_unref(m_pixbuf);
}

int Image::width() const
{
    return gdk_pixbuf_get_width(m_pixbuf);
}

int Image::height() const
{
    return gdk_pixbuf_get_height(m_pixbuf);
}

int Image::stride() const
{
    return gdk_pixbuf_get_rowstride(m_pixbuf);
}

const std::uint8_t* Image::pixels() const
{
    return gdk_pixbuf_read_pixels(m_pixbuf);
}

} // namespace platform
