#pragma once

#include "service/catalogue/Catalogue.h"
#include "service/store/StationStore.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace service {

// Everything a playlist's songs are chosen from besides the catalogue: two choices from equal
// inputs are equally right.
struct PlaylistInputs
{
    std::vector<std::pair<SeedKind, int>> seeds;
    std::map<int, bool> ratings;
    bool filterExplicit = false;
    std::set<int> recent;

    bool operator==(const PlaylistInputs&) const = default;
};

// Each station's next playlist, chosen as the one before it is handed out, so that the audio of its
// first song is made before a client asks for it. It is handed out only while all it was chosen
// from still holds: a rating, the filter, a new catalogue or another playlist of the station since
// then means a fresh choice.
class NextPlaylists
{
public:
    void keep(std::int64_t stationRowId, const std::shared_ptr<const Catalogue>& catalogue,
              PlaylistInputs inputs, std::vector<int> songs);

    // The first count songs kept for the station, if they were chosen from these inputs and this
    // catalogue; the kept playlist is used up either way. A prefix of a choice is a choice of
    // fewer songs (songs are chosen one after another), which is what a playlist with an ad needs.
    std::optional<std::vector<int>> take(std::int64_t stationRowId,
                                         const std::shared_ptr<const Catalogue>& catalogue,
                                         const PlaylistInputs& inputs, std::size_t count);

private:
    struct Kept
    {
        // Weak, so that a kept choice does not hold a replaced catalogue in memory; compared by
        // owner, so a new catalogue at the old one's address is still another catalogue.
        std::weak_ptr<const Catalogue> catalogue;
        PlaylistInputs inputs;
        std::vector<int> songs;
    };

    std::mutex m_mutex;
    std::map<std::int64_t, Kept> m_kept;
};

} // namespace service
