#pragma once

#include "ui/Screen.h"
#include "ui/ScreenIndex.h"

#include <cstdint>
#include <string>

// The about view behind the station list's and the player's "About" item: the client version, the
// signed-in listener, "Sign off" (the handset is unlinked and the login screen asks again) and
// where to find help.
class HelpScreen : public Screen
{
public:
    enum State
    {
        HELP_ABOUT,
        HELP_BUSY,
        HELP_NETWORK,
        HELP_UNEXPECTED,
        HELP_MAINTENANCE,
    };
    static constexpr int kInset = 10;
    static constexpr int kGap = 15;

    explicit HelpScreen(Shell& shell);

    // The screen the Back key returns to (the station list or the player), set by the menu that
    // opened this one right after switching to it.
    void setReturnScreen(int index) { m_iReturnScreen = index; }
    int returnScreen() const { return m_iReturnScreen; }
    State state() const { return m_eState; }

    bool handleKey(std::uintptr_t key) override;
    bool handleTap(std::uintptr_t wParam, std::intptr_t lParam) override;
    std::intptr_t handleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void paint(const platform::Rect& rect) override;
    void activate() override;
    void deactivate() override;
    void handleResize() override;

    // The three parts of the about view as last drawn.
    platform::Rect aboutRect() const { return m_aboutRect; }
    platform::Rect signOffRect() const { return m_signOffRect; }
    platform::Rect supportRect() const { return m_supportRect; }
    std::string aboutText() const;
    // Where the own service's music comes from, read when the page opens; empty for another service.
    std::string m_strMusic;
    std::string supportText() const;

private:
    void setState(State state);
    void handleError(int code);
    void paintAbout(const platform::Rect& client);
    // Measures text in the width of the view at top, then draws it; returns where it was drawn.
    platform::Rect drawWrapped(const std::string& text, int top);

    State m_eState = HELP_ABOUT;
    // The playlist failed for good while a sign-off was on its way; shown if the sign-off fails.
    bool m_bPlaylistLost = false;
    int m_iReturnScreen = SCREEN_STATIONS;
    platform::Rect m_aboutRect{};
    platform::Rect m_signOffRect{};
    platform::Rect m_supportRect{};
};
