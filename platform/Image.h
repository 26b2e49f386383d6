#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

typedef struct _GdkPixbuf GdkPixbuf;

namespace platform {

// A decoded bitmap (album art, banner) with 8-bit RGBA pixels, owned by whoever holds the Image.
class Image
{
public:
    // Decodes PNG, JPEG or GIF bytes; when width and height are positive the image is scaled to
    // exactly that size with bicubic-quality filtering. Returns null for data that does not decode.
    static std::unique_ptr<Image> decode(std::string_view bytes, int width = 0, int height = 0);

    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    int width() const;
    int height() const;
    int stride() const;
    // Row-major RGBA, stride() bytes per row.
    const std::uint8_t* pixels() const;

private:
    explicit Image(GdkPixbuf* pixbuf);
    GdkPixbuf* m_pixbuf;
};

} // namespace platform
