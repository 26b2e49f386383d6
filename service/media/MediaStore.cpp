/*
 * Finds or makes each media file on request and keeps it under the data folder. file takes one
 * catalogue snapshot, checks the id with knows and names the file with pathFor. When the file is
 * missing, make synthesizes audio, transcodes a library file, or draws or scales a picture into
 * that name. A set of paths being made, guarded by a mutex and condition variable, makes a second
 * request for the same path wait for the first instead of making it again. Library names carry the
 * versions of their source files, so changed sources get new files.
 */
#include "service/media/MediaStore.h"

#include "service/catalogue/ArtMaker.h"
#include "service/catalogue/AudioSynth.h"
#include "service/library/TagReader.h"
#include "service/media/ArtScaler.h"
#include "service/media/AudioEncoder.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace service {

namespace {

// Ads get seeds of their own, far from the songs', so they never sound like a song.
constexpr std::uint32_t kAdSeedBase = 1000;

// The picture files an album folder may hold, best first.
std::optional<std::string> folderPicture(const std::string& folder)
{
    // Directory errors are swallowed: a folder that is missing or cannot be read yields no
    // picture.
    std::error_code ec;
    std::optional<std::string> found;
    int foundRank = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string stem = entry.path().stem().string(), extension = entry.path().extension().string();
        for (std::string* text : {&stem, &extension})
            for (char& c : *text)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension != ".jpg" && extension != ".jpeg" && extension != ".png")
            continue;
        // Ranks are cover 3, folder 2 and front 1. Any other name ranks 0 and is never chosen,
        // since only a higher rank replaces the pick; of two files with the same rank, the first
        // one listed wins.
        const int rank = stem == "cover" ? 3 : stem == "folder" ? 2 : stem == "front" ? 1 : 0;
        if (rank > foundRank && entry.is_regular_file(ec)) {
            found = entry.path().string();
            foundRank = rank;
        }
    }
    return found;
}

// The transcode of a library file is named after the file's version, so a changed file gets a new one.
std::string versionOf(const std::string& file)
{
    struct stat info
    {
    };
    // A file that cannot be stat-ed gets "gone", so its name stays the same while it is missing.
    if (stat(file.c_str(), &info) != 0)
        return "gone";
    // The version is the size, then the modification seconds and nanoseconds. For example, 4096
    // bytes modified at second 100, nanosecond 5 gives "4096-100.5", and a rewrite that changes
    // any of these gives a new name.
    return std::to_string(info.st_size) + "-" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec);
}

// Library art is named after the versions of the files it may be made from, so a changed embedded
// picture or folder cover gets new art instead of the copy made from the old one.
std::string artVersionOf(const Catalogue& catalogue, const Album& album)
{
    std::string sources;
    if (const Song* song = catalogue.song(album.pictureSongId))
        sources += versionOf(song->file);
    // The folder picture's path is part of the sources too, so switching from front.jpg to a new
    // cover.png changes the name even if the versions match.
    if (const auto picture = album.folder.empty() ? std::nullopt : folderPicture(album.folder))
        sources += "|" + *picture + "|" + versionOf(*picture);
    // FNV-1a: short, and the same name for the same sources from one start to the next.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : sources)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

} // namespace

MediaStore::MediaStore(std::string mediaDir, const CatalogueHolder& catalogue, int trackSeconds)
    : m_mediaDir(std::move(mediaDir)), m_catalogue(catalogue), m_trackSeconds(trackSeconds)
{
    // A failure here is ignored; it shows later, when making a file into the folder fails.
    std::error_code ignored;
    std::filesystem::create_directories(m_mediaDir, ignored);
}

// Must pass before pathFor or make is called, since they dereference the catalogue's song, album,
// ad or banner for the id without checking it.
bool MediaStore::knows(const Catalogue& catalogue, MediaKind kind, int id)
{
    switch (kind) {
    case MediaKind::SongAudioHigh:
    case MediaKind::SongAudioLow:
        return catalogue.song(id) != nullptr;
    case MediaKind::AdAudioHigh:
    case MediaKind::AdAudioLow:
    case MediaKind::AdImage:
        return catalogue.ad(id) != nullptr;
    case MediaKind::AlbumArt:
        return catalogue.album(id) != nullptr;
    case MediaKind::BannerImage:
        return catalogue.banner(id) != nullptr;
    }
    return false;
}

std::string MediaStore::pathFor(const Catalogue& catalogue, MediaKind kind, int id) const
{
    // Library low quality is a transcode named after its source file's version, such as
    // "library-song-7-4096-100.5-lq.ogg", so an edited file is transcoded again.
    if (catalogue.isLibrary() && kind == MediaKind::SongAudioLow)
        return m_mediaDir + "/library-song-" + std::to_string(id) + "-" +
               versionOf(catalogue.song(id)->file) + "-lq.ogg";
    if (catalogue.isLibrary() && kind == MediaKind::AlbumArt)
        return m_mediaDir + "/library-album-" + std::to_string(id) + "-" +
               artVersionOf(catalogue, *catalogue.album(id)) + ".png";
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
    // One snapshot for the whole answer: a rescan may replace the catalogue meanwhile.
    const auto snapshot = m_catalogue.current();
    // Held for the whole call so that the references into it stay valid through pathFor and make.
    const Catalogue& catalogue = *snapshot;
    if (!knows(catalogue, kind, id))
        return std::nullopt;
    // High quality is the listener's file itself, as long as it is still there.
    if (catalogue.isLibrary() && kind == MediaKind::SongAudioHigh) {
        const std::string& file = catalogue.song(id)->file;
        std::error_code ec;
        // A library file that is gone or is not a regular file gives nothing; nothing is made in
        // its place.
        if (std::filesystem::is_regular_file(file, ec))
            return file;
        return std::nullopt;
    }
    const std::string path = pathFor(catalogue, kind, id);
    {
        std::unique_lock lock(m_mutex);
        // Waits while another thread makes this path. If two listeners ask for song 5 in low
        // quality, the second sleeps here, then finds the file and returns it; if the first
        // failed, the second tries to make it itself.
        m_finished.wait(lock, [&] { return m_inProgress.count(path) == 0; });
        if (std::filesystem::exists(path))
            return path;
        // Marks the path as being made before the lock is dropped, so the long make below runs
        // unlocked and other paths can be made at the same time.
        m_inProgress.insert(path);
    }
    const bool made = make(catalogue, kind, id, path);
    {
        const std::lock_guard lock(m_mutex);
        // Cleared whether or not the make succeeded; otherwise the waiters on this path would
        // sleep forever.
        m_inProgress.erase(path);
    }
    m_finished.notify_all();
    if (!made)
        return std::nullopt;
    return path;
}

bool MediaStore::libraryArt(const Catalogue& catalogue, const Album& album, const std::string& path)
{
    std::string error;
    if (const Song* song = catalogue.song(album.pictureSongId)) {
        // The embedded picture comes first; an empty result or a failed scale falls through to the
        // folder cover after a message.
        const std::string picture = TagReader::picture(song->file);
        if (!picture.empty() && ArtScaler::scaleBytes(picture, ArtMaker::kCoverSize, path, error))
            return true;
        std::fprintf(stderr, "velmara-service: cannot use the picture in %s %s\n", song->file.c_str(),
                     error.c_str());
    }
    if (const auto picture = album.folder.empty() ? std::nullopt : folderPicture(album.folder)) {
        if (ArtScaler::scaleFile(*picture, ArtMaker::kCoverSize, path, error))
            return true;
        std::fprintf(stderr, "velmara-service: cannot use the picture %s %s\n", picture->c_str(),
                     error.c_str());
    }
    return false;
}

bool MediaStore::make(const Catalogue& catalogue, MediaKind kind, int id, const std::string& path)
{
    std::string error;
    bool made = false;
    switch (kind) {
    case MediaKind::SongAudioHigh:
    case MediaKind::SongAudioLow:
    case MediaKind::AdAudioHigh:
    case MediaKind::AdAudioLow: {
        // In library mode, low-quality song audio is the only song audio that reaches here, since
        // file answers high quality itself; ad audio is still synthesized.
        if (catalogue.isLibrary() && kind == MediaKind::SongAudioLow) {
            made = AudioEncoder::transcode(catalogue.song(id)->file, AudioQuality::Low, path, error);
            break;
        }
        const bool isAd = kind == MediaKind::AdAudioHigh || kind == MediaKind::AdAudioLow;
        const bool high = kind == MediaKind::SongAudioHigh || kind == MediaKind::AdAudioHigh;
        // Song 3 renders with seed 3 and ad 3 with seed 1003.
        const auto seed = static_cast<std::uint32_t>(id) + (isAd ? kAdSeedBase : 0);
        made = AudioEncoder::encode(AudioSynth::render(seed, m_trackSeconds),
                                    high ? AudioQuality::High : AudioQuality::Low, path, error);
        break;
    }
    case MediaKind::AlbumArt: {
        const Album* album = catalogue.album(id);
        // A library album without usable art still gets a drawn cover; the early return skips the
        // failure message.
        if (catalogue.isLibrary() && libraryArt(catalogue, *album, path))
            return true;
        const Artist* artist = catalogue.artist(album->artistId);
        made = ArtMaker::drawCover(id, album->name, artist ? artist->name : "", path);
        break;
    }
    case MediaKind::AdImage: {
        const AudioAd* ad = catalogue.ad(id);
        made = ArtMaker::drawCover(static_cast<int>(kAdSeedBase) + id, ad->company, ad->title, path);
        break;
    }
    case MediaKind::BannerImage: {
        const Banner* banner = catalogue.banner(id);
        made = ArtMaker::drawBanner(id, banner->headline, banner->company, path);
        break;
    }
    }
    // One message serves every kind; error stays empty for drawn pictures, which never fill it.
    if (!made)
        std::fprintf(stderr, "velmara-service: cannot make %s %s\n", path.c_str(), error.c_str());
    return made;
}

} // namespace service
