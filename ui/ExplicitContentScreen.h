#pragma once

#include "ui/Screen.h"

#include <cstdint>
#include <string>
#include <vector>

// The signed-in account's explicit-content filter: turns it on or off, protects it with a PIN and
// has a forgotten PIN mailed to the rescue address.
class ExplicitContentScreen : public Screen
{
public:
    enum State : int
    {
        STATE_MAIN = 0,
        STATE_PIN_EMPTY = 1,     // the PIN asked for to turn the filter off was empty
        STATE_NEW_PIN_EMPTY = 2, // the PIN chosen was empty
        STATE_BAD_EMAIL = 3,
        STATE_ENTER_PIN = 4,
        STATE_CHOOSE_PIN = 5,
        STATE_FILTER_UPDATED = 6,
        STATE_PIN_SET = 7,
        STATE_PIN_SENT = 8,
        STATE_UPDATE_FAILED = 9,
        STATE_WRONG_PIN = 10,
        STATE_BUSY = 11,
        STATE_NETWORK = 12,
    };
    static constexpr int kEnterPinLandscape = 150;
    static constexpr int kEnterPinPortrait = 151;
    static constexpr int kChoosePinPortrait = 152;
    static constexpr int kChoosePinLandscape = 153;
    static constexpr int kPinId = 1044;
    static constexpr int kNameId = 1045;
    static constexpr int kDomainId = 1025;
    // The shortest domain: a letter, a dot and a two-letter top level.
    static constexpr std::size_t kMinDomainLength = 4;

    explicit ExplicitContentScreen(Shell& shell);

    bool handleKey(std::uintptr_t key) override;
    bool handleTap(std::uintptr_t wParam, std::intptr_t lParam) override;
    std::intptr_t handleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void paint(const platform::Rect& rect) override;
    void activate() override;
    void handleResize() override;

    int state() const { return m_iState; }
    int selectedRow() const { return m_iSelected; }
    // The main view's rows for the filter and PIN state the session holds.
    std::vector<std::string> rows() const;
    std::string accountText() const;
    // The state a failed request shows.
    static int stateForError(int code);

private:
    void setState(int state);
    // Opens the PIN dialog of the state for the window's orientation, with the texts kept.
    void openDialog();
    void readDialog();
    void activateRow();
    void submitPin();
    void submitNewPin();
    // Starts one request and waits for its completion message, the only one this screen takes.
    void startRequest(std::uint32_t completion);

    int m_iState = STATE_MAIN;
    int m_iSelected = 0;
    std::string m_strPin;
    std::string m_strName;
    std::string m_strDomain;
    std::uint32_t m_uAwaiting = 0;
    platform::Rect m_menu{};
    std::vector<platform::Rect> m_aRowHits;
};
