#pragma once

#include "app/OwnService.h"

#include <functional>
#include <memory>
#include <string>

struct Settings;

// The terminal radio's way to the listener's own service when no service is set: finds or starts
// it, saying what it waits for, points the settings at it and names its account as the user. Null,
// with the reason on standard error, when there is no service to play from.
std::unique_ptr<OwnServiceKeepAlive>
connectOwnServiceForTerminal(Settings& settings, const std::function<void(const std::string&)>& say);

// The own service's account password, read when the sign-in asks for it; nothing when the file
// is missing or not private to this user.
std::optional<std::string> ownAccountPassword(const std::string& accountFile);
