// A config file of any content: its "key = value" lines are applied or refused with a SettingsError
// naming the line; no other exception and no crash.
#include "base/Settings.h"
#include "tests/support/TempFolder.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const TempFolder folder;
    const std::string path =
        folder.write("velmara.conf", std::string(reinterpret_cast<const char*>(data), size));
    Settings settings;
    try {
        settings.applyFile(path);
    } catch (const SettingsError&) {
    }
    return 0;
}
