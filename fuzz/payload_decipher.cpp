// Enciphered bodies as the service reads them: any text through the deciphering of untrusted hex
// (which must refuse, never throw), and the text itself enciphered and deciphered again, which must
// give it back with its padding.
#include "fuzz/PartnerSettings.h"
#include "protocol/BlowfishCipher.h"
#include "protocol/PayloadCodec.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& key = partnerSettings().requestKey;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    decipherPayloadHex(text, key);

    if (!text.empty()) {
        const std::string hex = encipherPayloadHex(text, key);
        const std::optional<std::string> back = decipherPayloadHex(hex, key);
        if (!back || back->size() % BlowfishCipher::kBlockSize != 0 || back->compare(0, size, text) != 0 ||
            back->find_first_not_of(' ', size) != std::string::npos)
            __builtin_trap();
    }

    // The input as a key: any length from 1 byte on is a key the cipher takes.
    if (size > 0) {
        const BlowfishCipher cipher(data, size);
        std::vector<std::uint8_t> block(BlowfishCipher::kBlockSize * 2, 0x5a);
        cipher.decipher(block.data(), block.data(), block.size());
    }
    return 0;
}
