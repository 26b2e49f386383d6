#pragma once

#include <string>

// Opens a page in the desktop's browser (banner click-through, upgrade download). A null URL does
// nothing; a URL that is refused or a browser that cannot be started is logged.
void LaunchURL(const char* url, const std::string& browserCommand);
