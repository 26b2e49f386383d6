#pragma once

#include "base/MessageTable.h"
#include "platform/Canvas.h"
#include "platform/MessageQueue.h"
#include "platform/Registry.h"
#include "player/PlayerEvents.h"
#include "session/SessionView.h"
#include "ui/ImageStore.h"
#include "ui/KeysOverlay.h"
#include "ui/LevelOverlay.h"
#include "ui/NavPad.h"
#include "ui/ScreenIndex.h"
#include "ui/Shell.h"
#include "ui/SoftKeyBar.h"

#include <array>
#include <memory>

struct Settings;
class DesktopMedia;
class OwnServiceConnection;
class PlayerScreen;
class Screen;
class VelmaraPhone;
class WMPPlayer;
namespace platform {
class Window;
}

// The window client: the main window, its message loop and window procedure, the nine screens and
// the widgets they share, over the same session, queue and player as the terminal radio.
class WindowClient : public Shell, public SessionView, public PlayerEvents
{
public:
    // The window is made by the caller (a real one, or headless for tests); the queue must be the
    // one the window posts to.
    // The settings are the run's own: with no service set, they come to point at the own service.
    WindowClient(Settings& settings, platform::MessageQueue& queue, std::unique_ptr<platform::Window> window);
    ~WindowClient() override;

    // Start-up: session, player, widgets, idle timer and the first screen. False when it cannot run.
    bool initInstance();
    // The message loop; returns the exit code once the window is closed or Exit chosen.
    int run();
    static constexpr int kMessagesBetweenInputChecks = 16;
    // One message through the key pre-filter and the window procedure, as the loop does.
    void dispatch(const platform::Message& message);
    // The main window procedure.
    std::intptr_t windowProc(const platform::Message& message);
    // The key pre-filter: true when the screen's dialog consumed the message.
    bool preFilter(const platform::Message& message);
    // Timer 2: shows the still-listening screen once play stopped for an idle listener.
    void idleCheck();
    bool isScreenVisible(int index) const;
    // The backlight value (registry "backlight") below 4: the listener can see the window.
    bool isBacklightOn() const;
    static constexpr const char* kBacklightValue = "backlight";
    bool running() const { return m_bRunning; }

    // Shell.
    platform::Canvas& canvas() override { return m_canvas; }
    int screenWidth() const override { return m_iScreenWidth; }
    int screenHeight() const override { return m_iScreenHeight; }
    SoftKeyBar& softKeys() override { return m_softKeys; }
    NavPad& navPad() override { return m_navPad; }
    ImageStore& images() override { return m_images; }
    const MessageTable& messages() const override { return m_messages; }
    VelmaraPhone& phone() override { return *m_pPhone; }
    platform::Registry& registry() override { return m_registry; }
    void switchScreen(int index) override;
    int currentScreenIndex() const override { return m_iCurrentScreen; }
    Screen* screenAt(int index) const override;
    void exitApplication() override;
    void invalidate(const platform::Rect& rect = platform::Rect{}) override;
    void setPartialRect(int slot, const platform::Rect& rect) override;
    void present(const platform::Rect& rect) override;
    void updateWindow() override;
    void post(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) override;
    void setTimer(std::uintptr_t id, std::chrono::milliseconds period) override;
    void killTimer(std::uintptr_t id) override;
    std::unique_ptr<platform::Dialog> createDialog(int templateId) override;
    void setTextEntryActive(bool active) override { m_bTextEntryActive = active; }
    bool textEntryActive() const { return m_bTextEntryActive; }
    void focusMainWindow() override;
    OwnServicePort* ownService() override;

    // SessionView.
    bool isPlayerScreenVisible() const override { return isScreenVisible(SCREEN_PLAYER); }
    // The rest goes to the player screen once it has been made, current or not.
    void showWaiting() override;
    void followCurrentTrack() override;
    void clampToLastIndex(int lastIndex) override;
    void historyTrimmed(int count) override;

    // PlayerEvents: forwarded to the session; a status change repaints.
    void markPlaybackStarted() override;
    void markWaitingForPlayback() override;
    void handlePlaybackError() override;
    void nextTrack() override;
    void preparedTrackStarted() override;
    void statusChanged() override;

    platform::Window& window() { return *m_pWindow; }
    WMPPlayer* player() const { return m_pPlayer.get(); }

protected:
    // The screen class of each index; tests put screens of their own in.
    virtual std::unique_ptr<Screen> makeScreen(int index);

private:
    Screen* currentScreen() const;
    PlayerScreen* playerScreen() const;
    // The media keys' and the media controls' Next.
    void skipFromDesktop();
    void refreshPlayerNavPad();
    void paint();
    void resized();
    std::intptr_t toScreen(const platform::Message& message, std::intptr_t withoutScreen = 0);
    void updateTextInput();
    // The volume level over the screen for a moment, after a volume key.
    void showLevel();
    // The current screen's keys over it, until the next key.
    void showKeys();
    void keysOverlayInput(const platform::Message& message);
    // The title bar names the track that plays, as the media controls do.
    void updateTitle();
    void writeBacklight(bool visible);

    Settings& m_settings;
    platform::MessageQueue& m_queue;
    std::unique_ptr<OwnServiceConnection> m_pOwnService; // when no service is set
    std::unique_ptr<platform::Window> m_pWindow;
    mutable platform::Registry m_registry;
    MessageTable m_messages;
    ImageStore m_images;
    platform::Canvas m_canvas;
    SoftKeyBar m_softKeys;
    NavPad m_navPad;
    std::unique_ptr<VelmaraPhone> m_pPhone;
    std::unique_ptr<WMPPlayer> m_pPlayer;
    std::unique_ptr<DesktopMedia> m_pDesktop;
    std::string m_strTitle = "Velmara"; // what the title bar shows now
    LevelOverlay m_levelOverlay;
    KeysOverlay m_keysOverlay;
    platform::Font m_overlayFont;
    std::array<std::unique_ptr<Screen>, SCREEN_COUNT> m_aScreens;
    int m_iCurrentScreen = SCREEN_NONE;
    int m_iScreenWidth = 0;
    int m_iScreenHeight = 0;
    std::array<platform::Rect, 2> m_aPartialRects{platform::Rect{-1, -1, -1, -1},
                                                  platform::Rect{-1, -1, -1, -1}};
    bool m_bStylusDown = false;
    int m_iStylusX = 0;
    int m_iStylusY = 0;
    bool m_bRunning = false;
    bool m_bTextEntryActive = false;
    // The window's input count last written to the log when the loop fell idle.
    std::uint64_t m_loggedInputs = 0;
    int m_iExitCode = 0;
};
