/*
 * Hands a non-null URL and the browser command to platform::openUrl, logging when it reports
 * failure.
 */
#include "platform/Browser.h"

#include "base/DebugLog.h"
#include "platform/OpenUrl.h"

void LaunchURL(const char* url, const std::string& browserCommand)
{
    if (!url)
        return;
    if (!platform::openUrl(url, browserCommand))
        debugLog("LaunchURL: ShellExecuteEx failed");
}
