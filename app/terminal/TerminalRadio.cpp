/*
 * Runs the radio in a terminal from one message loop that drives sign-in, station choice and
 * playback. Keys, media-control commands, timers and worker results all arrive there as queue
 * messages. dispatch() offers each message first to an unfinished sign-in, then to key handling,
 * desktop commands, timers and the shared session handler, and passes anything left to
 * handleCompletion(). Output goes through say(), which lifts the status line, prints, and draws
 * the status line again. The player calls back into the radio for track changes, status and
 * errors, and run() returns the status that quit() recorded.
 */
#include "app/terminal/TerminalRadio.h"

#include "app/SessionMessages.h"
#include "app/StartUp.h"
#include "app/desktop/DesktopMedia.h"
#include "app/desktop/SignalWatch.h"
#include "app/terminal/TerminalOwnService.h"
#include "base/DebugLog.h"
#include "base/Idle.h"
#include "base/Messages.h"
#include "base/ReconnectText.h"
#include "base/Settings.h"
#include "base/TextUtils.h"
#include "player/WMPPlayer.h"
#include "session/VelmaraPhone.h"
#include "session/WorkerThread.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

// The status line's clock moves on once a second.
constexpr std::uintptr_t kStatusTimerId = 3;
// The status timer only wakes the loop; run() redraws the status line after every message anyway.
constexpr std::chrono::milliseconds kStatusPeriod{1000};

// A non-empty VELMARA_PASSWORD is used as it is. Otherwise a hidden prompt waits for a line and
// gives up with nothing when a signal arrives.
std::optional<std::string> passwordFromEnvironmentOrPrompt()
{
    if (const char* password = std::getenv("VELMARA_PASSWORD"); password && *password)
        return std::string(password);
    std::string line;
    if (readHiddenLine("Password: ", line, [] { return signalArrived(); }))
        return line;
    return std::nullopt;
}

} // namespace

// The phone reports back to this radio as its view. The status line draws only when standard
// output is a terminal and the settings do not turn it off.
TerminalRadio::TerminalRadio(Settings& settings)
    : m_settings(settings), m_pQueueOwner(std::make_unique<platform::MessageQueue>()),
      m_queue(*m_pQueueOwner), m_input(m_queue),
      m_statusLine(!settings.noStatus && isatty(STDOUT_FILENO) == 1)
{
    // Signals become WM_QUIT on this queue, which ends the loop in run().
    watchSignals(&m_queue, WM_QUIT);
    m_messages.load(settings);
    m_pPhone = std::make_unique<VelmaraPhone>(settings, m_queue, m_registry);
    m_pPhone->setView(this);
    // Only the playing track's art is published (media controls, notifications); a long-running
    // radio would otherwise keep a decoded image for each of the last hundred tracks.
    m_pPhone->setKeepsHistoryArt(false);
    m_pPlayer = std::make_unique<WMPPlayer>(m_queue, *this, settings.audioSink);
}

TerminalRadio::~TerminalRadio()
{
    // The signal watch is removed first, so nothing is posted to the queue while the radio is
    // taken apart.
    watchSignals(nullptr, WM_QUIT);
    m_pDesktop.reset();
    // Stopping the reader joins its thread and puts the terminal's saved mode back.
    m_input.stop();
    if (m_pPlayer) {
        m_pPlayer->stop();
        m_pPlayer->close();
    }
    // Workers write into the session and post to the queue; both must outlive them. One that is
    // still running after the wait keeps them: they are left to the process's end, not freed.
    if (!stopWorkerThreads(kWorkerShutdownWait)) {
        (void)m_pPhone.release();
        (void)m_pQueueOwner.release();
    }
}

int TerminalRadio::run()
{
    // A player that cannot be set up ends the run before any sign-in or network work starts.
    if (!m_pPlayer->setup()) {
        fprintf(stderr, "velmara: the audio player could not be set up (audio sink '%s')\n",
                m_settings.audioSink.c_str());
        return kExitFailure;
    }
    m_pPlayer->setVolume(m_pPhone->m_iVolume);
    m_pPlayer->setEvenLoudness(m_settings.evenLoudness);
    m_pPhone->setPlayer(m_pPlayer.get());
    // The desktop media controls exist only from this point on, which is why showsAlbumArt()
    // checks for them.
    m_pDesktop = std::make_unique<DesktopMedia>(m_queue, *m_pPhone, *m_pPlayer,
                                                DesktopMedia::Options{false, WM_QUIT, m_settings.notify, {}});
    // The start counts as an interaction, so the idle timer begins from now.
    recordInteraction();
    m_queue.setTimer(IDLE_TIMER_ID, std::chrono::milliseconds(IDLE_TIMER_PERIOD_MS));
    if (m_statusLine.enabled())
        m_queue.setTimer(kStatusTimerId, kStatusPeriod);

    SignInSequence::PasswordSource password = passwordFromEnvironmentOrPrompt;
    // With no host set, the radio plays from the listener's own service and takes the password
    // from its account file instead of the environment or a prompt.
    if (m_settings.host.empty()) {
        m_pOwnService =
            connectOwnServiceForTerminal(m_settings, [this](const std::string& line) { say(line); });
        if (!m_pOwnService)
            return kExitFailure;
        // The file name is copied into the lambda, so the password source keeps its own copy
        // rather than reading the settings later.
        password = [file = m_settings.ownAccountFile] { return ownAccountPassword(file); };
        say("Signing in to your own music service...");
    } else {
        say("Signing in to " + m_settings.host + "...");
    }
    m_pSignIn = std::make_unique<SignInSequence>(*m_pPhone, m_settings.user, password);
    m_pSignIn->start();

    platform::Message message;
    while (!m_bQuitting) {
        // The 500 ms wait lets the loop check m_bQuitting even when no messages arrive.
        if (!m_queue.get(message, std::chrono::milliseconds(500)))
            continue;
        if (message.message == WM_QUIT) {
            quit(kExitDone);
            break;
        }
        dispatch(message);
        // Any message may have changed the track, the volume or the state, so the desktop controls
        // and the status line catch up after each one.
        m_pDesktop->refresh();
        updateStatusLine();
    }
    // Clearing the status line leaves the terminal on an empty line when the run ends.
    m_statusLine.show("");
    return m_iExitStatus;
}

// This only marks the loop to end; the loop stops after the current message.
void TerminalRadio::quit(int status)
{
    m_iExitStatus = status;
    m_bQuitting = true;
}

void TerminalRadio::dispatch(const platform::Message& message)
{
    // Results that workers have finished are applied first, so every handler below sees the
    // current session.
    m_pPhone->applyPendingResults();
    // While sign-in runs, it gets the first look at every message. Once handle() finishes it,
    // afterSignIn() decides what comes next.
    if (m_pSignIn && !m_pSignIn->finished() && m_pSignIn->handle(message)) {
        if (m_pSignIn->finished())
            afterSignIn();
        return;
    }
    if (message.message == UM_TERMINAL_KEY) {
        // Bytes go through the decoder, which turns arrow sequences into single keys and swallows
        // the rest of any escape sequence.
        if (const int key = m_keys.feed(static_cast<unsigned char>(message.wParam));
            key != TerminalKeyDecoder::kNone)
            handleKey(key);
        return;
    }
    if (message.message == UM_MPRIS_COMMAND) {
        if (m_pDesktop->handleCommand(message) == DesktopMedia::Outcome::Skip)
            skip();
        return;
    }
    // The status timer needs no handling here, because run() redraws the status line after every
    // message.
    if (message.message == WM_TIMER && message.wParam == kStatusTimerId)
        return;
    // The prompt is said once per idle pause. The flag resets once the pause has ended, whether a
    // key or the media controls ended it.
    if (message.message == WM_TIMER && message.wParam == IDLE_TIMER_ID) {
        // The media controls may have answered the prompt.
        if (!m_pPhone->m_bIdlePaused)
            m_bIdlePromptShown = false;
        if (m_pPhone->m_bIdlePaused && !m_bIdlePromptShown) {
            m_bIdlePromptShown = true;
            sayMessage(MSG_STILL_THERE);
            say("(press Enter to keep listening, q to quit)");
        }
        return;
    }
    if (message.message == UM_SKIP_AFTER_REFILL) {
        m_pPhone->skip();
        return;
    }
    if (handleSessionMessage(*m_pPhone, m_pPlayer.get(), message))
        return;
    handleCompletion(message);
}

void TerminalRadio::afterSignIn()
{
    // A signal during sign-in, such as Ctrl+C at the password prompt, ends the run quietly with
    // the done status.
    if (signalArrived()) {
        quit(kExitDone);
        return;
    }
    switch (m_pSignIn->state()) {
    case SignInSequence::State::Done:
        chooseFirstStation();
        return;
    case SignInSequence::State::UpgradeRequired:
        sayMessage(MSG_UPGRADE);
        if (!m_pPhone->m_strUpgradeUrl.empty())
            say("Download: " + stripControlCharacters(m_pPhone->m_strUpgradeUrl));
        quit(kExitFailure);
        return;
    case SignInSequence::State::NeedsAccount:
        fprintf(stderr, "velmara: this computer is not linked to a Velmara account; start the radio with "
                        "--user EMAIL (the password comes from VELMARA_PASSWORD or a prompt)\n");
        quit(kExitUsage);
        return;
    default:
        sayMessage(m_pSignIn->failureMessageId());
        debugLog("TerminalRadio: sign-in failed with code %d", m_pSignIn->failureCode());
        quit(kExitFailure);
        return;
    }
}

void TerminalRadio::chooseFirstStation()
{
    VelmaraPhone& phone = *m_pPhone;
    if (phone.stationCount() == 0) {
        say("There are no stations on this account yet.");
        quit(kExitFailure);
        return;
    }
    int chosen = -1;
    // A --station name must match exactly, or the run ends with the usage code. Without one, the
    // registry's last station id is looked up, and an unknown id falls back to the first station.
    if (!m_settings.station.empty()) {
        for (int i = 0; i < phone.stationCount() && chosen < 0; ++i) {
            if (phone.stationAt(i)->stationName == m_settings.station)
                chosen = i;
        }
        if (chosen < 0) {
            fprintf(stderr, "velmara: there is no station named '%s'\n", m_settings.station.c_str());
            quit(kExitUsage);
            return;
        }
    } else if (const auto last = m_registry.getString("lastStation")) {
        for (int i = 0; i < phone.stationCount() && chosen < 0; ++i) {
            if (phone.stationAt(i)->stationId == *last)
                chosen = i;
        }
    }
    // Keys are read only from here on: before, the terminal may be asking for the password.
    m_bInteractive = m_input.start();
    playStation(chosen < 0 ? 0 : chosen);
    // A run without a terminal still plays; it just takes no keys.
    if (m_bInteractive)
        say("Keys: n skip, + thumbs up, - thumbs down, space pause, ( ) volume, e why, b bookmark, "
            "s stations, q quit");
}

void TerminalRadio::playStation(int index)
{
    VelmaraStation* station = m_pPhone->stationAt(index);
    say("Station: " + stripControlCharacters(station->stationName));
    m_pPhone->playStation(station);
}

void TerminalRadio::handleKey(int key)
{
    recordInteraction();
    // Volume keys work in every mode, including the idle prompt and the station list. Any other
    // decoded key above the byte range is dropped.
    const bool louder = key == ')' || key == TerminalKeyDecoder::kKeyUp;
    if (louder || key == '(' || key == TerminalKeyDecoder::kKeyDown) {
        if (louder)
            m_pPhone->volumeUp();
        else
            m_pPhone->volumeDown();
        return;
    }
    if (key > 0xFF)
        return;
    // During the idle pause, any key but q resumes playback by moving on to the next track.
    if (m_pPhone->m_bIdlePaused) {
        m_bIdlePromptShown = false;
        if (key == 'q')
            quit(kExitDone);
        else
            m_pPhone->nextTrack();
        return;
    }
    if (m_bChoosingStation) {
        handleStationChoiceKey(static_cast<char>(key));
        return;
    }
    VelmaraPhone& phone = *m_pPhone;
    switch (key) {
    case 'q':
        quit(kExitDone);
        break;
    case 'n':
        skip();
        break;
    case '+':
        phone.rateCurrentTrack(true);
        break;
    case '-':
        phone.rateCurrentTrack(false);
        break;
    case ' ':
        if (m_pPlayer->isPaused())
            m_pPlayer->play();
        else
            m_pPlayer->pause();
        break;
    case 'e':
        if (VelmaraTrack* track = phone.currentTrack(); track && !track->m_bIsAd)
            phone.startGetExplanation(track);
        break;
    case 'b':
        if (VelmaraTrack* track = phone.currentTrack(); track && !track->m_bIsAd)
            phone.startCreateBookmark(track, false);
        break;
    case 's':
        showStations();
        break;
    default:
        break;
    }
}

void TerminalRadio::skip()
{
    if (!m_pPhone->skip())
        sayMessage(MSG_SKIP_LIMIT);
}

void TerminalRadio::showStations()
{
    m_statusLine.hide();
    for (int i = 0; i < m_pPhone->stationCount(); ++i)
        printf("%3d  %s\n", i + 1, stripControlCharacters(m_pPhone->stationAt(i)->stationName).c_str());
    printf("Station number, then Enter (Esc to cancel): ");
    fflush(stdout);
    m_bChoosingStation = true;
    m_strStationDigits.clear();
}

void TerminalRadio::handleStationChoiceKey(char key)
{
    // At most three digits are taken, so the number is never above 999.
    if (key >= '0' && key <= '9' && m_strStationDigits.size() < 3) {
        m_strStationDigits += key;
        putchar(key);
        fflush(stdout);
        return;
    }
    // Both DEL and backspace erase a digit; "\b \b" wipes the last one from the screen.
    if (key == 0x7F || key == '\b') {
        if (!m_strStationDigits.empty()) {
            m_strStationDigits.pop_back();
            printf("\b \b");
            fflush(stdout);
        }
        return;
    }
    // Esc or q cancels the choice, and the current station plays on.
    if (key == 0x1B || key == 'q') {
        printf("\n");
        m_bChoosingStation = false;
        return;
    }
    if (key != '\n' && key != '\r')
        return;
    printf("\n");
    m_bChoosingStation = false;
    // An empty entry becomes 0 and is refused like any number outside 1 to the station count. With
    // 12 stations, 13 is refused and 3 plays index 2.
    const int number = m_strStationDigits.empty() ? 0 : std::stoi(m_strStationDigits);
    if (number < 1 || number > m_pPhone->stationCount()) {
        say("There is no station with that number.");
        return;
    }
    playStation(number - 1);
}

void TerminalRadio::handleCompletion(const platform::Message& message)
{
    // wParam carries the result code for most completions; for UM_RECONNECT_WAIT it goes to
    // reconnectingText instead.
    const auto code = static_cast<ResultCode>(message.wParam);
    VelmaraPhone& phone = *m_pPhone;
    switch (message.message) {
    case UM_RECONNECT_WAIT:
        say(reconnectingText(message.wParam));
        return;
    case UM_TRACKS_DONE:
        if (code == VELMARA_SUCCESS)
            return;
        sayMessage(code == ERROR_MAINTENANCE_MODE ? MSG_MAINTENANCE : MSG_NETWORK_ERROR);
        debugLog("TerminalRadio: the playlist could not be fetched, code %d", code);
        // A failed fetch ends the run only when nothing is playing, so a track that is still
        // playing can finish first.
        if (!m_pPlayer->isActive())
            quit(kExitFailure);
        return;
    case UM_PARTNER_LOGIN_DONE:
    case UM_DEVICE_LOGIN_DONE:
        // A re-login for the playlist that failed: nothing more can be fetched.
        if (code != VELMARA_SUCCESS) {
            sayMessage(code == ERROR_MAINTENANCE_MODE ? MSG_MAINTENANCE : MSG_NETWORK_ERROR);
            if (!m_pPlayer->isActive())
                quit(kExitFailure);
        }
        return;
    case UM_FEEDBACK_DONE: {
        const std::optional<VelmaraPhone::FeedbackReply> reply = phone.handleFeedback(code, message.lParam);
        if (!reply)
            return;
        if (reply->code != VELMARA_SUCCESS) {
            sayMessage(reply->code == ERROR_MAINTENANCE_MODE ? MSG_MAINTENANCE_RATING : MSG_NETWORK_ERROR);
            return;
        }
        std::string songName;
        {
            // The queue is locked while the track is found by its serial, because it may have left
            // the queue already; only its name is copied out.
            std::lock_guard lock(phone.m_csQueue);
            const VelmaraTrack* track = phone.findTrackBySerial(reply->trackSerial);
            if (!track)
                return;
            songName = stripControlCharacters(track->songName);
        }
        say(std::string(reply->isPositive ? "Thumbs up" : "Thumbs down") + " for " + songName + ".");
        return;
    }
    case UM_EXPLANATION_DONE:
        // Answers to an older explanation request are dropped.
        if (!phone.isLatestExplanation(message.lParam))
            return;
        if (code == VELMARA_SUCCESS)
            say(stripControlCharacters(phone.m_strExplanation));
        else
            sayMessage(code == ERROR_MAINTENANCE_MODE ? MSG_MAINTENANCE : MSG_NETWORK_ERROR);
        return;
    case UM_BOOKMARK_DONE:
        if (code == VELMARA_SUCCESS)
            sayMessage(MSG_BOOKMARK_CREATED);
        else
            sayMessage(code == ERROR_MAINTENANCE_MODE ? MSG_MAINTENANCE_BOOKMARKS : MSG_BOOKMARK_FAILED);
        return;
    default:
        return;
    }
}

void TerminalRadio::showWaiting()
{
    statusChanged();
}

void TerminalRadio::followCurrentTrack()
{
    std::string line;
    {
        std::lock_guard lock(m_pPhone->m_csQueue);
        const VelmaraTrack* track = m_pPhone->currentTrack();
        // A track that buffers again mid-way reports "Playing" once more; its line is printed once.
        if (!track || (track == m_pLastAnnounced && m_pPhone->m_iCurrentTrack == m_iLastAnnouncedIndex))
            return;
        // The pointer and the queue index together mark a track as announced, so the same track
        // object at a new position is announced again.
        m_pLastAnnounced = track;
        m_iLastAnnouncedIndex = m_pPhone->m_iCurrentTrack;
        if (track->m_bIsAd)
            line = "\u25B6 " + stripControlCharacters(track->songName) + " \u2014 " +
                   stripControlCharacters(track->artistName) + " (ad)";
        else
            line = "\u25B6 " + stripControlCharacters(track->songName) + " \u2014 " +
                   stripControlCharacters(track->artistName) + " (" +
                   stripControlCharacters(track->albumName) + ")";
    }
    say(line);
    // Nobody can answer the still-listening prompt without a terminal, so such a radio plays on.
    if (!m_bInteractive)
        recordInteraction();
}

// The radio shows no art itself: only the desktop's media controls and notifications do, and both
// need the session bus. Without one, the art is neither downloaded nor decoded.
bool TerminalRadio::showsAlbumArt() const
{
    return m_pDesktop && m_pDesktop->publishesArt();
}

void TerminalRadio::markPlaybackStarted()
{
    m_pPhone->markPlaybackStarted();
    releaseFreeHeap();
}

void TerminalRadio::markWaitingForPlayback()
{
    m_pPhone->markWaitingForPlayback();
}

void TerminalRadio::handlePlaybackError()
{
    say("That track could not be played; moving on.");
    m_pPhone->handlePlaybackError();
}

void TerminalRadio::nextTrack()
{
    ++m_iTracksEnded;
    // A quitAfter of 0 or less means no limit. With 3, the third track to end quits the run
    // instead of moving on.
    if (m_settings.quitAfter > 0 && m_iTracksEnded >= m_settings.quitAfter) {
        quit(kExitDone);
        return;
    }
    // A queue that ran dry (its last fetch failed) is refilled at the end of the track.
    m_pPhone->advanceOrFetch();
}

void TerminalRadio::preparedTrackStarted()
{
    // The track before ran to its end, straight into this one.
    ++m_iTracksEnded;
    // This is the same count as in nextTrack(), so a track counts whether it ended there or ran
    // straight into a prepared one.
    if (m_settings.quitAfter > 0 && m_iTracksEnded >= m_settings.quitAfter) {
        quit(kExitDone);
        return;
    }
    m_pPhone->preparedTrackStarted();
}

void TerminalRadio::statusChanged()
{
    const std::string status = m_pPlayer->statusText();
    // An error status leaves the note as it was, and playing or paused clears it. Any other
    // status, such as buffering, becomes the note shown in place of the state.
    switch (WMPPlayer::classifyStatus(status)) {
    case WMPPlayer::StatusKind::Playing:
    case WMPPlayer::StatusKind::Paused:
        m_strPlayerNote.clear();
        break;
    case WMPPlayer::StatusKind::Other:
        m_strPlayerNote = status;
        break;
    case WMPPlayer::StatusKind::Error:
        break;
    }
    updateStatusLine();
}

void TerminalRadio::say(const std::string& line)
{
    // Hiding the status line first keeps the printed line from running into it; the status line is
    // drawn again below.
    m_statusLine.hide();
    printf("%s\n", line.c_str());
    fflush(stdout);
    updateStatusLine();
}

void TerminalRadio::sayMessage(int id)
{
    say(m_messages.text(id));
}

void TerminalRadio::updateStatusLine()
{
    // The station list's prompt waits on the last line; nothing is drawn over it.
    if (!m_statusLine.enabled() || m_bChoosingStation)
        return;
    // A serial of 0 means there is no current track.
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(m_pPhone->m_csQueue);
        if (const VelmaraTrack* track = m_pPhone->currentTrack())
            serial = track->m_uSerial;
    }
    // Nothing plays after the still-listening pause; its prompt is the last word.
    if ((serial == 0 && m_strPlayerNote.empty()) || m_pPhone->m_bIdlePaused) {
        m_statusLine.show("");
        return;
    }
    // The player does not answer while another thread changes the pipeline; the track's last
    // answer stands until it does.
    if (const std::optional<WMPPlayer::Progress> progress = m_pPlayer->progress()) {
        // The progress is stored with the track's serial. When a later call gives no answer, the
        // old progress is kept only for the same track while the player is active.
        m_iElapsedMs = progress->elapsedMs;
        m_iTotalMs = progress->totalMs;
        m_uProgressSerial = serial;
    } else if (serial != m_uProgressSerial || !m_pPlayer->isActive()) {
        m_iElapsedMs = -1;
        m_iTotalMs = -1;
    }
    StatusLine::Fields fields;
    fields.elapsedMs = m_iElapsedMs;
    fields.totalMs = m_iTotalMs;
    fields.volume = m_pPhone->m_iVolume;
    fields.paused = m_pPlayer->isPaused();
    fields.note = m_strPlayerNote;
    // The terminal width is read on every update, so a resized window is followed.
    m_statusLine.show(StatusLine::format(fields, StatusLine::terminalColumns()));
}
