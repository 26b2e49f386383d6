// A registry file of any content: its values are read (a damaged file is set aside), one is
// changed, and the file written then must read back with that value.
#include "platform/Registry.h"
#include "tests/support/TempFolder.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const TempFolder folder;
    const std::string path = folder.write("registry", std::string(reinterpret_cast<const char*>(data), size));
    {
        platform::Registry registry(path);
        registry.getString("lastStation");
        registry.getDword("skipWarning");
        registry.getDword("backlight");
        if (!registry.setDword("skipWarning", 1))
            return 0;
    }
    platform::Registry reread(path);
    if (reread.getDword("skipWarning") != 1u)
        __builtin_trap();
    return 0;
}
