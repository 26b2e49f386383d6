#pragma once

#include "player/PlayerEvents.h"
#include "player/WMPPlayer.h"

#include <algorithm>
#include <string>
#include <vector>

// Stands in for the session: records what the player told it, and the status text at each repaint.
// Everything arrives on the UI thread, so nothing here is locked.
class RecordingPlayerEvents : public PlayerEvents
{
public:
    void markPlaybackStarted() override { calls.push_back("started"); }
    void markWaitingForPlayback() override { calls.push_back("waiting"); }
    void handlePlaybackError() override { calls.push_back("error"); }
    void nextTrack() override { calls.push_back("next"); }
    void preparedTrackStarted() override { calls.push_back("prepared started"); }
    void statusChanged() override { statuses.push_back(player ? player->statusText() : std::string()); }

    int count(const std::string& call) const { return static_cast<int>(std::ranges::count(calls, call)); }
    bool sawStatus(const std::string& status) const
    {
        return std::ranges::find(statuses, status) != statuses.end();
    }

    const WMPPlayer* player = nullptr;
    std::vector<std::string> calls;
    std::vector<std::string> statuses;
};
