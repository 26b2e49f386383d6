/*
 * Joins the folders with ", ", each in its displayed form and followed by the reason from any
 * unusable entry that starts with that folder and " (".
 */
#include "ui/OwnServicePort.h"

#include "platform/AppData.h"

std::string describeFolders(const OwnMusic& music)
{
    std::string text;
    for (const std::string& folder : music.folders) {
        std::string shown = platform::displayPath(folder);
        for (const std::string& unusable : music.unusableFolders) {
            if (unusable.rfind(folder + " (", 0) == 0)
                shown += unusable.substr(folder.size());
        }
        text += (text.empty() ? "" : ", ") + shown;
    }
    return text;
}
