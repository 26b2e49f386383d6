/*
 * Holds one ready playlist per station behind a mutex. keep replaces any earlier playlist for the
 * station. take removes the playlist before checking it, so a playlist that no longer fits is
 * dropped rather than offered again.
 */
#include "service/catalogue/NextPlaylists.h"

#include <algorithm>

namespace service {

void NextPlaylists::keep(std::int64_t stationRowId, const std::shared_ptr<const Catalogue>& catalogue,
                         PlaylistInputs inputs, std::vector<int> songs)
{
    const std::lock_guard lock(m_mutex);
    m_kept[stationRowId] = Kept{catalogue, std::move(inputs), std::move(songs)};
}

std::optional<std::vector<int>> NextPlaylists::take(std::int64_t stationRowId,
                                                    const std::shared_ptr<const Catalogue>& catalogue,
                                                    const PlaylistInputs& inputs, std::size_t count)
{
    Kept kept;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_kept.find(stationRowId);
        if (found == m_kept.end())
            return std::nullopt;
        // Moved out and erased under the lock, so a second take for the same station finds nothing
        // and the comparison below runs without holding the lock.
        kept = std::move(found->second);
        m_kept.erase(found);
    }
    // owner_before both ways is false only when both pointers share one control block; this still
    // works after the kept pointer has expired, so a newer catalogue never matches.
    const bool sameCatalogue =
        !kept.catalogue.owner_before(catalogue) && !catalogue.owner_before(kept.catalogue);
    if (!sameCatalogue || kept.inputs != inputs)
        return std::nullopt;
    // Fewer than asked for only when the catalogue had no more, which a fresh choice would meet too.
    kept.songs.resize(std::min(count, kept.songs.size()));
    return std::move(kept.songs);
}

} // namespace service
