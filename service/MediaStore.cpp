/*
 * Makes media files on demand and caches them in the media folder. file first checks that the id
 * exists in the catalogue. It then builds a path from the kind, the id and, for audio, the track
 * length, and returns the file if it exists. Otherwise make creates it through the synthesiser and
 * encoder or the art maker. Paths being made are kept in a set guarded by a mutex, with a
 * condition variable, so concurrent requests for one path wait for a single maker and do not write
 * it twice.
 */
#include "service/MediaStore.h"

#include "service/ArtMaker.h"
#include "service/AudioEncoder.h"
#include "service/AudioSynth.h"

#include <cstdio>
#include <filesystem>

namespace service {

namespace {

// Ads get seeds of their own, far from the songs', so they never sound like a song.
constexpr std::uint32_t kAdSeedBase = 1000;

} // namespace

MediaStore::MediaStore(std::string mediaDir, const Catalogue& catalogue, int trackSeconds)
    : m_mediaDir(std::move(mediaDir)), m_catalogue(catalogue), m_trackSeconds(trackSeconds)
{
    // Errors are ignored; a folder that could not be made shows up as a failed make.
    std::error_code ignored;
    std::filesystem::create_directories(m_mediaDir, ignored);
}

// Ids the catalogue does not know are refused before any path is built or file touched, which lets
// make rely on finding the catalogue entry.
bool MediaStore::knows(MediaKind kind, int id) const
{
    switch (kind) {
    case MediaKind::SongAudioHigh:
    case MediaKind::SongAudioLow:
        return m_catalogue.song(id) != nullptr;
    case MediaKind::AdAudioHigh:
    case MediaKind::AdAudioLow:
    case MediaKind::AdImage:
        return m_catalogue.ad(id) != nullptr;
    case MediaKind::AlbumArt:
        return m_catalogue.album(id) != nullptr;
    case MediaKind::BannerImage:
        return m_catalogue.banner(id) != nullptr;
    }
    // Reached only by a value outside the listed kinds.
    return false;
}

std::string MediaStore::pathFor(MediaKind kind, int id) const
{
    // Audio names carry the length, so a start with another --track-seconds makes new files.
    const std::string length = std::to_string(m_trackSeconds) + "s";
    const std::string number = std::to_string(id);
    switch (kind) {
    case MediaKind::SongAudioHigh:
        return m_mediaDir + "/song-" + number + "-" + length + "-hq.ogg";
    case MediaKind::SongAudioLow:
        return m_mediaDir + "/song-" + number + "-" + length + "-lq.ogg";
    case MediaKind::AdAudioHigh:
        return m_mediaDir + "/ad-" + number + "-" + length + "-hq.ogg";
    case MediaKind::AdAudioLow:
        return m_mediaDir + "/ad-" + number + "-" + length + "-lq.ogg";
    case MediaKind::AlbumArt:
        return m_mediaDir + "/album-" + number + ".png";
    case MediaKind::AdImage:
        return m_mediaDir + "/ad-" + number + ".png";
    case MediaKind::BannerImage:
        return m_mediaDir + "/banner-" + number + ".png";
    }
    return {};
}

std::optional<std::string> MediaStore::file(MediaKind kind, int id)
{
    if (!knows(kind, id))
        return std::nullopt;
    const std::string path = pathFor(kind, id);
    {
        std::unique_lock lock(m_mutex);
        // Waits while another thread is making this path. After waking, the existence check sees
        // that thread's result; if it failed, this thread claims the path and tries itself.
        m_finished.wait(lock, [&] { return m_inProgress.count(path) == 0; });
        if (std::filesystem::exists(path))
            return path;
        // The path is claimed while locked, so the slow make runs without the lock and requests
        // for other paths go on meanwhile.
        m_inProgress.insert(path);
    }
    const bool made = make(kind, id, path);
    {
        const std::lock_guard lock(m_mutex);
        m_inProgress.erase(path);
    }
    // All waiters are woken because threads waiting on different paths share one condition
    // variable, and each rechecks its own path.
    m_finished.notify_all();
    if (!made)
        return std::nullopt;
    return path;
}

bool MediaStore::make(MediaKind kind, int id, const std::string& path)
{
    std::string error;
    bool made = false;
    switch (kind) {
    case MediaKind::SongAudioHigh:
    case MediaKind::SongAudioLow:
    case MediaKind::AdAudioHigh:
    case MediaKind::AdAudioLow: {
        const bool isAd = kind == MediaKind::AdAudioHigh || kind == MediaKind::AdAudioLow;
        const bool high = kind == MediaKind::SongAudioHigh || kind == MediaKind::AdAudioHigh;
        // For example, song 5 gets seed 5 and ad 5 gets seed 1005. The high and low versions of
        // one id share a seed and differ only in encoding quality.
        const auto seed = static_cast<std::uint32_t>(id) + (isAd ? kAdSeedBase : 0);
        made = AudioEncoder::encode(AudioSynth::render(seed, m_trackSeconds),
                                    high ? AudioQuality::High : AudioQuality::Low, path, error);
        break;
    }
    case MediaKind::AlbumArt: {
        const Album* album = m_catalogue.album(id);
        // album cannot be null because file checked knows first. A missing artist only leaves the
        // artist line empty.
        const Artist* artist = m_catalogue.artist(album->artistId);
        made = ArtMaker::drawCover(id, album->name, artist ? artist->name : "", path);
        break;
    }
    case MediaKind::AdImage: {
        const AudioAd* ad = m_catalogue.ad(id);
        // Ad images take the same seed offset as ad audio, so an ad's cover is drawn from a seed
        // no album id below the offset uses.
        made = ArtMaker::drawCover(static_cast<int>(kAdSeedBase) + id, ad->company, ad->title, path);
        break;
    }
    case MediaKind::BannerImage: {
        const Banner* banner = m_catalogue.banner(id);
        made = ArtMaker::drawBanner(id, banner->headline, banner->company, path);
        break;
    }
    }
    // A failed make is logged and reported as nullopt; no file is recorded, so a later request
    // tries again.
    if (!made)
        std::fprintf(stderr, "velmara-service: cannot make %s %s\n", path.c_str(), error.c_str());
    return made;
}

} // namespace service
