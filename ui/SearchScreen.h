#pragma once

#include "ui/Screen.h"

#include <string>

// Takes an artist's or a song's name and runs the music search; its results go to the
// disambiguation screen. What was typed stays until a search succeeds, so a failed one can be
// corrected rather than typed again.
class SearchScreen : public Screen
{
public:
    enum State : int
    {
        STATE_ENTRY = 0,
        STATE_EMPTY = 1,
        STATE_SEARCHING = 2,
        STATE_FAILED = 3,
        STATE_NETWORK = 4,
    };
    static constexpr int kLandscapeDialog = 102;
    static constexpr int kPortraitDialog = 105;
    static constexpr int kTextId = 1013;
    static constexpr int kMaxTextLength = 126;

    explicit SearchScreen(Shell& shell);

    bool handleKey(std::uintptr_t key) override;
    std::intptr_t handleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void paint(const platform::Rect& rect) override;
    void activate() override;
    void deactivate() override;
    void handleResize() override;

    int state() const { return m_iState; }
    const std::string& typedText() const { return m_strText; }

private:
    void setState(int state);
    void openDialog();
    // Keeps what the edit holds before its dialog goes away.
    void keepTypedText();
    void submit();
    // Asks the service for the text last sent and shows the busy box.
    void startSearch();

    std::string m_strText;
    int m_iState = STATE_ENTRY;
    bool m_bSearchDropped = false; // the network page is for the search, not a playlist fetch
};
