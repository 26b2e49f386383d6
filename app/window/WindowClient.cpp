/*
 * Runs the window client: it owns the window, the session phone, the player and the desktop media
 * controls, and turns each queued message into work for them and for the current screen. run takes
 * messages from the queue, and when the queue is empty it pumps window events until the next
 * timer. dispatch gives keys to the keys overlay while it is shown. Otherwise it offers each
 * message to the current screen's dialog through preFilter, then to windowProc, where the phone's
 * session handling goes first. Screens are made on first use and kept by index. invalidate asks
 * for painting, which happens on WM_PAINT, and present draws the overlays over what the screen
 * painted.
 */
#include "app/window/WindowClient.h"

#include "app/SessionMessages.h"
#include "app/StartUp.h"
#include "app/desktop/DesktopMedia.h"
#include "app/window/OwnServiceConnection.h"
#include "base/DebugLog.h"
#include "base/Idle.h"
#include "base/KeyCodes.h"
#include "base/Messages.h"
#include "base/Settings.h"
#include "platform/Dialog.h"
#include "platform/Window.h"
#include "player/WMPPlayer.h"
#include "session/VelmaraPhone.h"
#include "session/WorkerThread.h"
#include "ui/DisambiguateScreen.h"
#include "ui/ExplicitContentScreen.h"
#include "ui/HelpScreen.h"
#include "ui/LoginScreen.h"
#include "ui/PlayerScreen.h"
#include "ui/SearchScreen.h"
#include "ui/StationScreen.h"
#include "ui/StillListeningScreen.h"
#include "ui/WarningScreen.h"

#include <algorithm>
#include <cstdio>

namespace {

// The low 16 bits of a mouse message's lParam hold x and the next 16 bits hold y: 0x00C80064 gives
// x 100 and y 200.
int xOf(std::intptr_t lParam)
{
    return static_cast<int>(lParam & 0xFFFF);
}

int yOf(std::intptr_t lParam)
{
    return static_cast<int>((lParam >> 16) & 0xFFFF);
}

} // namespace

// The back buffer is square with the longer side of the window, so a 480x640 window gets a 640x640
// canvas.
WindowClient::WindowClient(Settings& settings, platform::MessageQueue& queue,
                           std::unique_ptr<platform::Window> window)
    : m_settings(settings), m_queue(queue), m_pWindow(std::move(window)), m_images(settings.resourceDir),
      m_canvas(std::max(m_pWindow->clientWidth(), m_pWindow->clientHeight()),
               std::max(m_pWindow->clientWidth(), m_pWindow->clientHeight()), settings.fontFace),
      m_softKeys(m_images), m_navPad(m_images)
{
    m_messages.load(settings);
    // An empty host means the listener's own service is used; otherwise m_pOwnService stays null,
    // and ownService() passes that null on.
    if (settings.host.empty())
        m_pOwnService = std::make_unique<OwnServiceConnection>(settings, queue);
}

OwnServicePort* WindowClient::ownService()
{
    return m_pOwnService.get();
}

WindowClient::~WindowClient()
{
    // The desktop controls were built on the phone and the player, so they go first; the player is
    // then stopped before the workers are waited on.
    m_pDesktop.reset();
    if (m_pPlayer) {
        m_pPlayer->stop();
        m_pPlayer->close();
    }
    // Workers write into the session and post to the queue; both must outlive them.
    if (!stopWorkerThreads(kWorkerShutdownWait))
        (void)m_pPhone.release();
    // The screens are destroyed here, while every member they may reach through this client still
    // exists.
    m_aScreens = {};
}

bool WindowClient::initInstance()
{
    debugLog("Velmara starting up");
    // The size is read before the phone is made, so the phone gets it at once.
    m_iScreenWidth = m_pWindow->clientWidth();
    m_iScreenHeight = m_pWindow->clientHeight();
    m_pPhone = std::make_unique<VelmaraPhone>(m_settings, m_queue, m_registry);
    m_pPhone->setView(this);
    m_pPhone->setScreenSize(m_iScreenWidth, m_iScreenHeight);

    recordInteraction();
    // The idle timer reaches idleCheck through WM_TIMER every IDLE_TIMER_PERIOD_MS.
    m_queue.setTimer(IDLE_TIMER_ID, std::chrono::milliseconds(IDLE_TIMER_PERIOD_MS));
    // The first page's request goes out before the player and the desktop's media controls are set
    // up, which it does not need: its reply waits in the queue until the loop runs.
    // The data-charges warning is about streaming over a carrier's network; the listener's own
    // service plays from this computer.
    const std::optional<std::uint32_t> skip = m_registry.getDword("skipWarning");
    // The warning page is skipped when the registry's skipWarning holds a non-zero value or the
    // own service is used; a missing value shows the warning.
    switchScreen((skip && *skip != 0) || m_pOwnService ? SCREEN_LOGIN : SCREEN_WARNING);

    debugLog("Setting up WMP...");
    m_pPlayer = std::make_unique<WMPPlayer>(m_queue, *this, m_settings.audioSink);
    // On failure, m_bRunning stays false and the phone is never given a player.
    if (!m_pPlayer->setup()) {
        debugLog("SetupWMP: Couldn't setup new WMPPlayer");
        // Nothing could ever play: say so instead of showing "Connecting" for good.
        std::fprintf(stderr, "velmara: the audio player could not be set up (audio sink '%s')\n",
                     m_settings.audioSink.c_str());
        return false;
    }
    // The player starts at the phone's stored volume and the settings' loudness choice.
    m_pPlayer->setVolume(m_pPhone->m_iVolume);
    m_pPlayer->setEvenLoudness(m_settings.evenLoudness);
    m_pPhone->setPlayer(m_pPlayer.get());
    // Track notifications only when the listener is looking elsewhere.
    m_pDesktop = std::make_unique<DesktopMedia>(
        m_queue, *m_pPhone, *m_pPlayer,
        DesktopMedia::Options{true, WM_CLOSE, true, [this] { return !m_pWindow->isFocused(); }});
    debugLog("WindowClient: the desktop's media controls are set up");
    // The backlight value starts out matching whether the window is visible now;
    // UM_VISIBILITY_CHANGED keeps it current later.
    writeBacklight(m_pWindow->isVisible());
    m_bRunning = true;
    return true;
}

int WindowClient::run()
{
    platform::Message message;
    int sincePump = 0;
    while (true) {
        // With an empty queue, run waits on window events until the next timer is due, and never
        // more than a second, so timers are not held up.
        if (!m_queue.peek(message)) {
            const std::uint64_t inputs = m_pWindow->inputsTaken();
            // The count is logged only when it changed, so an idle loop writes one line per burst
            // of input.
            if (inputs != m_loggedInputs) {
                debugLog("Window: idle after %llu inputs", static_cast<unsigned long long>(inputs));
                m_loggedInputs = inputs;
            }
            const auto untilTimer = m_queue.timeUntilNextTimer();
            m_pWindow->pumpEvents(static_cast<int>(std::min<long long>(untilTimer.count(), 1000)));
            sincePump = 0;
            continue;
        }
        // WM_QUIT ends the loop with the exit code it carries; WM_DESTROY posts that code from
        // m_iExitCode.
        if (message.message == WM_QUIT)
            return static_cast<int>(message.wParam);
        dispatch(message);
        // A queue that never runs dry (a burst of worker and player news) must not keep the
        // listener's keys and clicks waiting.
        if (++sincePump >= kMessagesBetweenInputChecks) {
            m_pWindow->pumpEvents(0);
            sincePump = 0;
        }
    }
}

void WindowClient::dispatch(const platform::Message& message)
{
    const bool key =
        message.message == WM_KEYDOWN || message.message == WM_KEYUP || message.message == UM_TEXT_INPUT;
    // While the keys overlay is shown, it takes every key, text and wheel message, so none of them
    // reaches a screen.
    if ((key || message.message == WM_MOUSEWHEEL) && m_keysOverlay.shown()) {
        keysOverlayInput(message);
        return;
    }
    // When preFilter returns true, the dialog has used the message and windowProc is skipped.
    if (!preFilter(message))
        windowProc(message);
    // After every message, the window's text input follows whether the dialog now wants it, and
    // the title follows the desktop's once the desktop is set up.
    updateTextInput();
    if (m_pDesktop) {
        m_pDesktop->refresh();
        updateTitle();
    }
}

void WindowClient::updateTitle()
{
    std::string title = m_pDesktop->windowTitle();
    if (title != m_strTitle) {
        m_strTitle = std::move(title);
        debugLog("WindowClient: title %s", m_strTitle.c_str());
        m_pWindow->setTitle(m_strTitle);
    }
}

bool WindowClient::preFilter(const platform::Message& message)
{
    Screen* screen = currentScreen();
    platform::Dialog* dialog = screen ? screen->dialog() : nullptr;
    // Without a dialog on the current screen, every message goes on to windowProc.
    if (!dialog)
        return false;
    switch (message.message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
        // The soft keys and back always reach the main window; other keys go to the dialog first.
        if (message.wParam == VK_F1 || message.wParam == VK_F2)
            return false;
        // Only a key that the dialog takes is kept from windowProc; on key-up it also counts as an
        // interaction.
        if (dialog->handleKey(message.message, message.wParam, message.lParam)) {
            if (message.message == WM_KEYUP)
                recordInteraction();
            invalidate(dialog->rect());
            return true;
        }
        return false;
    case UM_TEXT_INPUT:
        // Text input always goes to the dialog, which receives the text the window holds for the
        // message's lParam.
        dialog->handleTextInput(m_pWindow->takeTextInput(message.lParam));
        invalidate(dialog->rect());
        return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
        const bool down = message.message == WM_LBUTTONDOWN;
        const int x = xOf(message.lParam);
        const int y = yOf(message.lParam);
        // A click the dialog does not take falls through to windowProc, where the stylus tracking
        // sees it.
        if (!(down ? dialog->handleMouseDown(x, y) : dialog->handleMouseUp(x, y)))
            return false;
        recordInteraction();
        invalidate(dialog->rect());
        return true;
    }
    default:
        return false;
    }
}

std::intptr_t WindowClient::windowProc(const platform::Message& message)
{
    // Before initInstance has made the phone, session handling is skipped and messages go straight
    // to the cases below.
    if (m_pPhone) {
        // A reply that belongs to no rating on its way is stale: no screen hears of it.
        if (message.message == UM_FEEDBACK_DONE &&
            !m_pPhone->handleFeedback(static_cast<ResultCode>(message.wParam), message.lParam))
            return 1;
        // A message the session handles ends here with 1 and never reaches a screen.
        if (handleSessionMessage(*m_pPhone, m_pPlayer.get(), message))
            return 1;
    }
    switch (message.message) {
    case WM_DESTROY:
        m_queue.postQuit(m_iExitCode);
        return 0;
    case WM_CLOSE:
        // Closing stops the player and posts WM_DESTROY, which then posts the quit.
        exitApplication();
        return 0;
    case WM_PAINT:
        paint();
        return 0;
    case WM_WINDOWPOSCHANGED:
        resized();
        return 0;
    case WM_KEYUP:
        recordInteraction();
        // F10 shows the keys, and so does Shift with VK_OEM_2 (the '?' key on a US layout), unless
        // text is being typed.
        if (message.wParam == VK_F10 ||
            (message.wParam == VK_OEM_2 && (message.lParam & kShiftKeyBit) && !m_bTextEntryActive)) {
            showKeys();
            return 1;
        }
        // Volume keys are taken before the screen sees them.
        if (m_pPhone && m_pPhone->handleVolumeKey(message.wParam, message.lParam)) {
            showLevel();
            return 1;
        }
        if (Screen* screen = currentScreen())
            return screen->handleKey(message.wParam) ? 1 : 0;
        return 0;
    case WM_TIMER:
        // Any timer other than the idle and level timers belongs to a screen.
        if (message.wParam == IDLE_TIMER_ID) {
            idleCheck();
        } else if (message.wParam == LEVEL_TIMER_ID) {
            // The level timer works once: its first tick kills it and hides the overlay.
            m_queue.killTimer(LEVEL_TIMER_ID);
            m_levelOverlay.hide();
            invalidate();
        } else {
            toScreen(message);
        }
        return 1;
    case WM_MOUSEMOVE:
        // A drag is reported only while the button is down and the point has actually moved; the
        // plain move goes to the screen either way.
        if (m_bStylusDown && (xOf(message.lParam) != m_iStylusX || yOf(message.lParam) != m_iStylusY)) {
            toScreen({UM_STYLUS_DRAG, message.wParam, message.lParam});
            m_iStylusX = xOf(message.lParam);
            m_iStylusY = yOf(message.lParam);
        }
        toScreen(message);
        return 0;
    case WM_LBUTTONDOWN:
        recordInteraction();
        m_bStylusDown = true;
        m_iStylusX = xOf(message.lParam);
        m_iStylusY = yOf(message.lParam);
        toScreen(message);
        return 0;
    case WM_LBUTTONUP:
        recordInteraction();
        m_bStylusDown = false;
        // The screen hears of a tap on release, not on press.
        if (Screen* screen = currentScreen())
            return screen->handleTap(message.wParam, message.lParam) ? 1 : 0;
        return 0;
    case UM_RAISE_WINDOW:
        m_pWindow->raise();
        return 0;
    case UM_VISIBILITY_CHANGED:
        writeBacklight(message.wParam != 0);
        return 0;
    case UM_MEDIA_KEY:
        recordInteraction();
        // Play-pause toggles the player directly, while next goes through the player screen's skip
        // and its rules.
        if (message.wParam == MEDIA_KEY_PLAY_PAUSE && m_pPlayer)
            m_pPlayer->isPaused() ? m_pPlayer->play() : m_pPlayer->pause();
        else if (message.wParam == MEDIA_KEY_NEXT)
            skipFromDesktop();
        refreshPlayerNavPad();
        return 0;
    case UM_MPRIS_COMMAND:
        if (m_pDesktop && m_pDesktop->handleCommand(message) == DesktopMedia::Outcome::Skip)
            skipFromDesktop();
        refreshPlayerNavPad();
        return 0;
    case UM_SKIP_AFTER_REFILL:
        // The player screen's quiet skip; without a player screen there is nothing to move on.
        if (PlayerScreen* player = playerScreen())
            player->tryToSkip(true);
        else if (screenAt(SCREEN_PLAYER) && m_pPhone)
            m_pPhone->skip();
        return 0;
    case UM_TRACKS_DONE:
    case UM_PARTNER_LOGIN_DONE:
    case UM_DEVICE_LOGIN_DONE:
    case UM_BANNER_AD_DONE:
        // These replies return 1 even when no screen is current to take them.
        return toScreen(message, 1);
    default:
        return toScreen(message);
    }
}

std::intptr_t WindowClient::toScreen(const platform::Message& message, std::intptr_t withoutScreen)
{
    if (Screen* screen = currentScreen())
        return screen->handleMessage(message.message, message.wParam, message.lParam);
    return withoutScreen;
}

// The still-listening page shows only when the phone has paused for idleness, the player page
// exists and the still-listening page is not already showing; it then returns to the page that was
// current.
void WindowClient::idleCheck()
{
    if (!m_pPhone || !m_pPhone->m_bIdlePaused || m_iCurrentScreen == SCREEN_STILL_LISTENING ||
        !screenAt(SCREEN_PLAYER))
        return;
    const int returnTo = m_iCurrentScreen;
    switchScreen(SCREEN_STILL_LISTENING);
    if (auto* still = dynamic_cast<StillListeningScreen*>(screenAt(SCREEN_STILL_LISTENING)))
        still->setReturnScreen(returnTo);
}

bool WindowClient::isScreenVisible(int index) const
{
    // A screen counts as visible only when the backlight value reads on, the window has focus and
    // the screen is the current one.
    return isBacklightOn() && m_pWindow->isFocused() && m_iCurrentScreen == index;
}

// The window stands in for the handset's backlight: D0 while the listener can see it, D4 when it
// is hidden or minimised. A value that cannot be read counts as off.
void WindowClient::writeBacklight(bool visible)
{
    m_registry.setDword(kBacklightValue, visible ? 0 : 4);
}

bool WindowClient::isBacklightOn() const
{
    const std::optional<std::uint32_t> state = m_registry.getDword(kBacklightValue);
    // Values 0 to 3 count as on.
    return state && *state < 4;
}

void WindowClient::switchScreen(int index)
{
    // Out-of-range indexes are ignored, and so is the current screen, so switching to the screen
    // already shown does not deactivate and reactivate it.
    if (index < 0 || index > SCREEN_STILL_LISTENING || index == m_iCurrentScreen)
        return;
    if (Screen* screen = currentScreen())
        screen->deactivate();
    // A screen is built on its first visit and then kept, so returning to it finds its state
    // unchanged.
    auto& slot = m_aScreens[static_cast<std::size_t>(index)];
    if (!slot)
        slot = makeScreen(index);
    m_iCurrentScreen = index;
    slot->activate();
    invalidate();
}

std::unique_ptr<Screen> WindowClient::makeScreen(int index)
{
    switch (index) {
    case SCREEN_WARNING:
        return std::make_unique<WarningScreen>(*this);
    case SCREEN_LOGIN:
        return std::make_unique<LoginScreen>(*this);
    case SCREEN_HELP:
        return std::make_unique<HelpScreen>(*this);
    case SCREEN_PLAYER:
        return std::make_unique<PlayerScreen>(*this);
    case SCREEN_STATIONS:
        return std::make_unique<StationScreen>(*this);
    case SCREEN_SEARCH:
        return std::make_unique<SearchScreen>(*this);
    case SCREEN_DISAMBIGUATE:
        return std::make_unique<DisambiguateScreen>(*this);
    case SCREEN_EXPLICIT:
        return std::make_unique<ExplicitContentScreen>(*this);
    case SCREEN_STILL_LISTENING:
        return std::make_unique<StillListeningScreen>(*this);
    default:
        // switchScreen takes only the indexes above.
        return nullptr;
    }
}

Screen* WindowClient::screenAt(int index) const
{
    if (index < 0 || index >= SCREEN_COUNT)
        return nullptr;
    return m_aScreens[static_cast<std::size_t>(index)].get();
}

PlayerScreen* WindowClient::playerScreen() const
{
    return dynamic_cast<PlayerScreen*>(screenAt(SCREEN_PLAYER));
}

void WindowClient::skipFromDesktop()
{
    // The player screen's own skip, with its rules (no skipping an ad) and its limit message.
    if (PlayerScreen* player = playerScreen())
        player->tryToSkip(false);
}

void WindowClient::refreshPlayerNavPad()
{
    // The pad's centre shows play or pause; a pause from outside the window changes it too.
    PlayerScreen* player = playerScreen();
    // The pad is updated only while the player screen is the one showing.
    if (player && currentScreen() == player) {
        player->updateNavPad();
        invalidate();
    }
}

void WindowClient::showWaiting()
{
    // SessionView calls reach the player screen only once it has been made; before that they are
    // dropped.
    if (PlayerScreen* player = playerScreen())
        player->playbackBufferingStarted();
}

void WindowClient::followCurrentTrack()
{
    if (PlayerScreen* player = playerScreen())
        player->playbackStarted();
}

void WindowClient::clampToLastIndex(int lastIndex)
{
    if (PlayerScreen* player = playerScreen())
        player->queueShrunk(lastIndex);
}

void WindowClient::historyTrimmed(int count)
{
    if (PlayerScreen* player = playerScreen())
        player->historyTrimmed(count);
}

Screen* WindowClient::currentScreen() const
{
    return screenAt(m_iCurrentScreen);
}

void WindowClient::exitApplication()
{
    // Stopping here means no audio plays while WM_DESTROY waits in the queue.
    m_bRunning = false;
    if (m_pPlayer) {
        m_pPlayer->stop();
        m_pPlayer->close();
    }
    // windowProc turns this WM_DESTROY into the quit that ends run.
    m_queue.post(WM_DESTROY);
}

void WindowClient::paint()
{
    const platform::Rect update = m_pWindow->updateRect();
    // Nothing to draw: a later paint message carries the requests (one made after a resize).
    if (update.empty())
        return;
    const platform::Rect client = clientRect();
    // A repaint of exactly one partial rectangle lets the screen redraw only that part.
    const bool partial = !update.empty() && (update == m_aPartialRects[0] || update == m_aPartialRects[1]);
    // Any other update rectangle, such as the union of several requests, repaints the whole
    // client.
    const platform::Rect rect = partial ? update : client;
    if (Screen* screen = currentScreen()) {
        screen->paint(rect);
        return;
    }
    // With no current screen, the whole client is filled blue.
    m_canvas.fillRect(client, Screen::kBlue);
    present(client);
}

void WindowClient::resized()
{
    m_iScreenWidth = m_pWindow->clientWidth();
    m_iScreenHeight = m_pWindow->clientHeight();
    // The back buffer is square, as large as the longer side, so a turn needs no new one; a window
    // made larger than it gets a larger one.
    const int side = std::max(m_iScreenWidth, m_iScreenHeight);
    // Turning a 480x640 window to 640x480 keeps side 640 and the same canvas; making it 800x600
    // asks for 800x800.
    m_canvas.ensureSize(side, side);
    if (m_pPhone)
        m_pPhone->setScreenSize(m_iScreenWidth, m_iScreenHeight);
    if (Screen* screen = currentScreen())
        screen->handleResize();
    invalidate();
}

void WindowClient::invalidate(const platform::Rect& rect)
{
    m_pWindow->invalidate(rect);
}

void WindowClient::setPartialRect(int slot, const platform::Rect& rect)
{
    // Slots other than 0 and 1 are ignored.
    if (slot == 0 || slot == 1)
        m_aPartialRects[static_cast<std::size_t>(slot)] = rect;
}

void WindowClient::present(const platform::Rect& rect)
{
    // The overlays lie over whatever the screen drew; a partial paint under them shows them again.
    platform::Rect shown = rect.empty() ? clientRect() : rect;
    // A partial paint of 0,0 to 100,20 with the level overlay at 40,200 to 200,240 presents 0,0 to
    // 200,240.
    for (const platform::Rect& over : {m_keysOverlay.rect(clientRect()), m_levelOverlay.rect(clientRect())}) {
        if (!over.empty())
            shown = {std::min(shown.left, over.left), std::min(shown.top, over.top),
                     std::max(shown.right, over.right), std::max(shown.bottom, over.bottom)};
    }
    // The overlays are drawn onto the canvas after the screen on every present, so they stay on
    // top.
    m_keysOverlay.draw(m_canvas, clientRect(), m_overlayFont);
    m_levelOverlay.draw(m_canvas, clientRect(), m_overlayFont);
    m_pWindow->present(m_canvas, shown);
    // Whatever drives the window (the UI tests) waits on this line for a change to be on the screen
    // instead of pausing for a fixed time.
    debugLog("Window: presented %dx%d at %d,%d", shown.width(), shown.height(), shown.left, shown.top);
}

void WindowClient::showKeys()
{
    debugLog("WindowClient: keys of screen %d shown", m_iCurrentScreen);
    // The guide comes from the current screen's index.
    m_keysOverlay.show(KeyGuide::forScreen(m_iCurrentScreen));
    invalidate();
}

void WindowClient::keysOverlayInput(const platform::Message& message)
{
    // Up, Down and the wheel scroll a list that does not fit; any other key closes it and does
    // nothing else.
    int lines = 0;
    // A positive wheel lParam scrolls up one line, and any other value scrolls down one.
    if (message.message == WM_MOUSEWHEEL)
        lines = static_cast<int>(message.lParam) > 0 ? -1 : 1;
    else if (message.message == WM_KEYUP && (message.wParam == VK_UP || message.wParam == VK_DOWN))
        lines = message.wParam == VK_UP ? -1 : 1;
    // Only a key-up closes the overlay; key-downs, text, and wheel messages that cannot scroll are
    // dropped.
    if (lines != 0 && m_keysOverlay.maxScroll() > 0) {
        if (m_keysOverlay.scroll(lines)) {
            debugLog("WindowClient: keys scrolled to %d of %d", m_keysOverlay.scrolled(),
                     m_keysOverlay.maxScroll());
            invalidate();
        }
        return;
    }
    if (message.message == WM_KEYUP) {
        m_keysOverlay.hide();
        invalidate();
    }
}

void WindowClient::showLevel()
{
    debugLog("WindowClient: volume %d", m_pPhone->m_iVolume);
    // Showing the level hides the keys overlay, and the level timer hides the level after
    // LEVEL_SHOWN_MS.
    m_levelOverlay.show(m_pPhone->m_iVolume);
    m_keysOverlay.hide();
    m_queue.setTimer(LEVEL_TIMER_ID, std::chrono::milliseconds(LEVEL_SHOWN_MS));
    invalidate();
}

void WindowClient::updateWindow()
{
    if (Screen* screen = currentScreen())
        screen->paint(clientRect());
}

void WindowClient::post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    m_queue.post(message, wParam, lParam);
}

void WindowClient::setTimer(std::uintptr_t id, std::chrono::milliseconds period)
{
    m_queue.setTimer(id, period);
}

void WindowClient::killTimer(std::uintptr_t id)
{
    m_queue.killTimer(id);
}

std::unique_ptr<platform::Dialog> WindowClient::createDialog(int templateId)
{
    std::optional<platform::DialogTemplate> found =
        platform::DialogTemplate::load(m_settings.resourceDir, templateId);
    // A missing template gives null; a found one gets the window's clipboard as its paste source.
    if (!found)
        return nullptr;
    auto dialog = std::make_unique<platform::Dialog>(std::move(*found));
    dialog->setClipboardReader([this] { return m_pWindow->clipboardText(); });
    return dialog;
}

void WindowClient::focusMainWindow()
{
    // Focus goes to the dialog's control 0, and the window's text input is turned off.
    if (Screen* screen = currentScreen(); screen && screen->dialog())
        screen->dialog()->focus(0);
    m_pWindow->setTextInput(false);
}

void WindowClient::updateTextInput()
{
    Screen* screen = currentScreen();
    // Text input stays on only while the current dialog asks for it.
    m_pWindow->setTextInput(screen && screen->dialog() && screen->dialog()->wantsTextInput());
}

void WindowClient::markPlaybackStarted()
{
    // PlayerEvents calls go straight to the phone, which initInstance must have created; only the
    // start of playback also releases free heap.
    m_pPhone->markPlaybackStarted();
    releaseFreeHeap();
}

void WindowClient::markWaitingForPlayback()
{
    m_pPhone->markWaitingForPlayback();
}

void WindowClient::handlePlaybackError()
{
    m_pPhone->handlePlaybackError();
}

void WindowClient::nextTrack()
{
    m_pPhone->nextTrack();
}

void WindowClient::preparedTrackStarted()
{
    m_pPhone->preparedTrackStarted();
}

void WindowClient::statusChanged()
{
    invalidate();
}
