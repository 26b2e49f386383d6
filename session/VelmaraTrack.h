#pragma once

#include "platform/Image.h"
#include "session/BannerAd.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// One queued track or audio advertisement. Fields of a queued track are guarded by the session lock.
struct VelmaraTrack
{
    VelmaraTrack(std::string trackToken, std::string songName, std::string artistName,
                 std::string highQualityAudioUrl, std::string lowQualityAudioUrl, std::string albumArtUrl,
                 std::string albumName, std::string ringtoneId, std::string wallpaperId,
                 std::string napsterTrackId, bool allowFeedback, int songRating)
        : trackToken(std::move(trackToken)), songName(std::move(songName)), artistName(std::move(artistName)),
          highQualityAudioUrl(std::move(highQualityAudioUrl)),
          lowQualityAudioUrl(std::move(lowQualityAudioUrl)), albumArtUrl(std::move(albumArtUrl)),
          albumName(std::move(albumName)), ringtoneId(std::move(ringtoneId)),
          wallpaperId(std::move(wallpaperId)), napsterTrackId(std::move(napsterTrackId)),
          allowFeedback(allowFeedback), songRating(songRating), m_uSerial(nextSerial())
    {
    }

    // A process-wide number that no other track ever carries. Replies that arrive after a request
    // find their track by it: a pointer or a queue position may by then name another track.
    static std::uint64_t nextSerial()
    {
        static std::atomic<std::uint64_t> s_last{0};
        return ++s_last;
    }

    int m_iIndex = -1;
    std::string trackToken; // for an audio ad, the playlist's "adToken"
    std::string songName;
    std::string artistName;
    std::string highQualityAudioUrl;
    std::string lowQualityAudioUrl;
    std::string albumArtUrl;
    std::string albumName;
    std::string ringtoneId;
    std::string wallpaperId;
    std::string napsterTrackId;
    bool allowFeedback = false;
    int songRating = 0; // 1 up, -1 down, 0 unrated
    // dB that bring the song to the service's common loudness; none when the item carries none.
    std::optional<double> trackGainDb;
    std::unique_ptr<platform::Image> m_pAlbumArt;
    bool m_bPlayed = false;
    bool m_bIsAd = false;
    std::unique_ptr<BannerAd> m_pBanner;
    bool m_bBannerDone = false;
    const std::uint64_t m_uSerial;
};
