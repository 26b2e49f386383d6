#pragma once

#include <array>
#include <cstdint>
#include <string>

// One entry of the listener's station list, with its recent skips for the six-per-hour limit.
struct VelmaraStation
{
    static constexpr int kMaxSkips = 6;

    VelmaraStation(std::string stationId, std::string stationName, std::string stationToken, bool allowDelete,
                   bool allowRename, bool allowAddMusic, bool isShared, bool isMedleycast)
        : stationId(std::move(stationId)), stationName(std::move(stationName)),
          stationToken(std::move(stationToken)), allowDelete(allowDelete), allowRename(allowRename),
          allowAddMusic(allowAddMusic), isShared(isShared), isMedleycast(isMedleycast)
    {
    }

    // Six skips per station in any rolling hour; the history lives only in memory.
    bool canSkip();
    void addSkip();
    void purgeOldSkips();

    std::string stationId;
    std::string stationName;
    std::string stationToken;
    bool allowDelete;
    bool allowRename;
    bool allowAddMusic;
    bool isShared;
    bool isMedleycast;
    std::array<std::uint64_t, kMaxSkips> m_aSkipTimes{};
    int iNumSkips = 0;
};
