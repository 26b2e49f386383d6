// Image bytes of any content (album art and banners come from the network) through our image
// layer: decoded as they are, and scaled to the album-art size.
#include "platform/Image.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const int side : {0, 93}) {
        const auto image = platform::Image::decode(bytes, side, side);
        if (!image)
            return 0;
        if (side > 0 && (image->width() != side || image->height() != side))
            __builtin_trap();
        // The last pixel of the last row: what a reader of the whole bitmap reaches.
        const std::uint8_t* last = image->pixels() +
                                   static_cast<std::size_t>(image->height() - 1) * image->stride() +
                                   static_cast<std::size_t>(image->width()) * 4 - 1;
        const volatile std::uint8_t alpha = *last;
        (void)alpha;
    }
    return 0;
}
