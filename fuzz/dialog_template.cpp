// A dialog template of any content, loaded as the screens load theirs; one that loads is made
// into a dialog, whose controls are then read and typed into.
#include "platform/Dialog.h"
#include "tests/support/TempFolder.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const TempFolder folder;
    static const bool made = std::filesystem::create_directories(folder.path() / "dialogs");
    (void)made;
    folder.write("dialogs/1000.json", std::string(reinterpret_cast<const char*>(data), size));
    std::optional<platform::DialogTemplate> loaded =
        platform::DialogTemplate::load(folder.path().string(), 1000);
    if (!loaded)
        return 0;
    std::vector<int> ids;
    for (const platform::DialogControl& control : loaded->controls)
        ids.push_back(control.id);
    platform::Dialog dialog(std::move(*loaded));
    for (const int id : ids) {
        dialog.focus(id);
        dialog.handleTextInput("ab");
        dialog.itemText(id);
    }
    return 0;
}
