// A messages file of any content, loaded as the program loads its texts, with the service's
// addresses put in place of their names.
#include "base/MessageTable.h"
#include "base/Settings.h"
#include "tests/support/TempFolder.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const TempFolder folder;
    folder.write("messages.json", std::string(reinterpret_cast<const char*>(data), size));
    Settings settings;
    settings.resourceDir = folder.path().string();
    MessageTable table;
    if (table.load(settings))
        table.text(MSG_WELCOME);
    return 0;
}
