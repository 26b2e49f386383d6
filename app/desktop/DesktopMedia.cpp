#include "app/desktop/DesktopMedia.h"

#include "base/Idle.h"
#include "base/TextUtils.h"
#include "platform/MessageQueue.h"
#include "player/WMPPlayer.h"
#include "session/VelmaraPhone.h"

#include <algorithm>
#include <mutex>

DesktopMedia::DesktopMedia(platform::MessageQueue& queue, VelmaraPhone& phone, WMPPlayer& player,
                           Options options)
    : m_phone(phone), m_player(player), m_options(std::move(options)),
      m_service(queue, MprisService::Options{m_options.canRaise, m_options.quitMessage}), m_sleep(queue)
{
    // The art a run that ended abruptly left behind would otherwise stay for good. The window holds
    // the single-instance lock by now, and a terminal radio still running keeps its own.
    TrackArt::clearStale();
    if (m_options.notify)
        m_pNotifier = std::make_unique<TrackNotifier>();
    m_service.start();
}

DesktopMedia::~DesktopMedia()
{
    // The notification shows the art file, so it goes first.
    m_pNotifier.reset();
    m_service.stop();
}

void DesktopMedia::refresh()
{
    bool started = false;
    MprisState state = readState(started);
    m_service.publish(state);
    announce(state, started);
    m_last = std::move(state);
}

MprisState DesktopMedia::readState(bool& started)
{
    MprisState state;
    TrackArt::Pixels pixels;
    bool newArt = false;
    {
        std::lock_guard lock(m_phone.m_csQueue);
        const VelmaraTrack* track = m_phone.currentTrack();
        if (track) {
            state.trackSerial = track->m_uSerial;
            state.title = stripControlCharacters(track->songName);
            state.artist = stripControlCharacters(track->artistName);
            // An audio ad says what it is where a song names its album.
            state.album = track->m_bIsAd ? "Advertisement" : stripControlCharacters(track->albumName);
            if (state.title.empty() && track->m_bIsAd)
                state.title = "Advertisement";
            started = track->m_bPlayed;
            if (track->m_pAlbumArt && track->m_uSerial != m_uArtSerial) {
                pixels = TrackArt::copy(*track->m_pAlbumArt);
                newArt = true;
            }
        }
        // Ads cannot be skipped, and nothing can be until a track follows and the player has the
        // current one. The hourly limit is left out, so that a skip it refuses is explained.
        state.canGoNext = track && !track->m_bIsAd && m_phone.m_pCurrentStation && m_phone.canSkipNow();
    }
    updateArt(state.trackSerial, newArt ? &pixels : nullptr);
    if (state.trackSerial != 0 && m_uArtSerial == state.trackSerial)
        state.artUrl = m_art.url();

    const bool paused = m_player.isPaused();
    if (!paused)
        m_bStopped = false;
    if (state.trackSerial == 0 || !m_player.isActive())
        state.status = MprisState::Status::Stopped;
    else if (paused)
        state.status = m_bStopped ? MprisState::Status::Stopped : MprisState::Status::Paused;
    else
        state.status = MprisState::Status::Playing;
    state.sampledAt = std::chrono::steady_clock::now();
    if (const std::optional<WMPPlayer::Progress> progress = m_player.progress()) {
        state.lengthUs = progress->totalMs * 1000;
        state.positionUs = progress->elapsedMs * 1000;
    } else if (state.trackSerial == m_last.trackSerial && m_player.isActive()) {
        // The pipeline was busy changing state: the last reading stands, and the clock moves it on.
        state.lengthUs = m_last.lengthUs;
        state.positionUs = m_last.positionUs;
        state.sampledAt = m_last.sampledAt;
    }
    state.positionMoves =
        state.status == MprisState::Status::Playing && state.lengthUs >= 0 && !m_player.isBuffering();
    state.volume = m_phone.m_iVolume / 100.0;
    state.canPlay = state.trackSerial != 0;
    state.canPause = state.trackSerial != 0;
    return state;
}

std::string DesktopMedia::windowTitle() const
{
    if (m_last.status == MprisState::Status::Stopped || m_last.title.empty())
        return "Velmara";
    std::string title = m_last.title;
    if (!m_last.artist.empty())
        title += " \u2014 " + m_last.artist;
    return title + " \u00B7 Velmara";
}

void DesktopMedia::updateArt(std::uint64_t trackSerial, const TrackArt::Pixels* pixels)
{
    if (pixels) {
        // A file that cannot be written is not tried again for the same track.
        m_art.write(trackSerial, *pixels);
        m_uArtSerial = trackSerial;
    } else if (m_uArtSerial != trackSerial && m_uArtSerial != 0) {
        m_art.remove();
        m_uArtSerial = 0;
    }
}

void DesktopMedia::announce(const MprisState& state, bool started)
{
    if (!m_pNotifier || state.trackSerial == 0 || !started)
        return;
    const bool newTrack = state.trackSerial != m_uAnnouncedSerial;
    if (newTrack) {
        m_uAnnouncedSerial = state.trackSerial;
        m_bAnnounced = !m_options.notifyNow || m_options.notifyNow();
        m_bAnnouncedArt = false;
    }
    // The art often arrives after the track has started; the notification is then shown again with it.
    if (m_bAnnounced && (newTrack || (!m_bAnnouncedArt && !state.artUrl.empty()))) {
        m_pNotifier->show({state.title, state.artist, state.album, state.artUrl});
        m_bAnnouncedArt = !state.artUrl.empty();
    }
}

DesktopMedia::Outcome DesktopMedia::handleCommand(const platform::Message& message)
{
    // The media controls are the listener's hand as much as a key is.
    recordInteraction();
    // What can be done is judged on the state of now: the player may have taken its URL since.
    refresh();
    Outcome outcome = Outcome::Done;
    switch (message.wParam) {
    case kMprisPlay:
        play();
        break;
    case kMprisPause:
        pause();
        break;
    case kMprisPlayPause:
        if (m_player.isActive() && !m_player.isPaused() && !m_phone.m_bIdlePaused)
            pause();
        else
            play();
        break;
    case kMprisStop:
        // A radio that started again would replay the track or skip it past the hourly limit, so
        // Stop holds the stream and Play carries on from there.
        if (pause())
            m_bStopped = true;
        break;
    case kMprisNext:
        if (m_last.canGoNext)
            outcome = Outcome::Skip;
        break;
    case kMprisSetVolume:
        m_phone.setVolume(static_cast<int>(std::clamp<std::intptr_t>(message.lParam, 0, 100)));
        break;
    default:
        break;
    }
    refresh();
    return outcome;
}

void DesktopMedia::play()
{
    m_bStopped = false;
    // After the still-listening pause nothing plays; an answer moves on, as the prompt's does.
    if (m_phone.m_bIdlePaused)
        m_phone.nextTrack();
    else if (m_player.isPaused())
        m_player.play();
}

bool DesktopMedia::pause()
{
    if (!m_player.isActive())
        return false;
    return m_player.isPaused() || m_player.pause();
}
