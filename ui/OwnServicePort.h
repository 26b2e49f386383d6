#pragma once

#include "protocol/ResultCodes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Where the music of the listener's own service comes from, as About and the first start tell it.
struct OwnMusic
{
    bool playsInvented = true; // no music found yet: the service's own songs play
    int songs = 0;
    std::vector<std::string> folders;
    std::vector<std::string> unusableFolders; // each with why, "/x (missing)"
};

// What the screens may ask of the listener's own service when no service is set. The worker that
// start() begins posts UM_OWN_SERVICE_PROGRESS (wParam: songs read, lParam: nonzero while the first
// scan runs) and then UM_OWN_SERVICE_DONE (wParam: a result code, lParam: the attempt).
class OwnServicePort
{
public:
    virtual ~OwnServicePort() = default;

    virtual void start() = 0;
    // For UM_OWN_SERVICE_DONE: true when the service is ready and the session's settings point at it,
    // false when it failed, nothing for the reply of an attempt given up since.
    virtual std::optional<bool> finish(ResultCode code, std::intptr_t attempt) = 0;
    // Found and ready: the settings point at it.
    virtual bool ready() const = 0;
    // What went wrong, for the listener; names where the service's log is.
    virtual std::string failure() const = 0;
    // The account the service made for this user; nothing when it cannot be used.
    virtual bool account(std::string& email, std::string& password) const = 0;
    virtual std::optional<OwnMusic> music() const = 0;
};

// The folders as the listener reads them, "~/Music, ~/Gone (missing)".
std::string describeFolders(const OwnMusic& music);
