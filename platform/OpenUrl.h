#pragma once

#include <string>

namespace platform {

// Opens an http or https URL (scheme in any case, a host part, no spaces, control characters or
// non-ASCII bytes) by starting "browserCommand url" directly, without a shell; the command may carry
// extra arguments separated by spaces. Returns at once: the browser is reaped in the background.
// False for a refused URL or a browser that could not be started.
bool openUrl(const std::string& url, const std::string& browserCommand);

// Whether openUrl would hand this URL to a browser.
bool isOpenableUrl(const std::string& url);

} // namespace platform
