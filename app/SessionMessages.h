#pragma once

#include "platform/MessageQueue.h"

class VelmaraPhone;
class WMPPlayer;

// What the main window does with the session's own messages before any screen sees them: the
// playlist completion and its retries, the re-login chain, audio ads, banners and player events.
// Results that workers left for the UI thread are applied first, so that whatever the message
// reaches sees them. Returns true when the message is consumed and no screen should be told of it.
bool handleSessionMessage(VelmaraPhone& phone, WMPPlayer* player, const platform::Message& message);
