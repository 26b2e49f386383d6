// The hex codec on any text: decoding into buffers of several sizes, each digit on its own, and the
// server clock of a partner login, whose misuse signal (an int) is the only exception allowed out.
#include "fuzz/PartnerSettings.h"
#include "protocol/HexCodec.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::size_t capacity : {std::size_t{0}, size / 2, size / 2 + 1, std::size_t{8}}) {
        std::vector<std::uint8_t> output(capacity);
        convertFromHex(text, output.data(), output.size());
    }
    for (const char c : text) {
        const int value = hexValue(c);
        if (value < 0 || value > 15)
            __builtin_trap();
    }
    try {
        decodeSyncTime(text, partnerSettings().clockKey);
    } catch (int) {
        // A text that is not whole cipher blocks: the documented signal.
    }
    return 0;
}
