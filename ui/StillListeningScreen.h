#pragma once

#include "ui/Screen.h"

// "Are you still there?": shown when play stopped advancing because nobody touched anything for
// half an hour; OK goes back to the screen before it and plays on.
class StillListeningScreen : public Screen
{
public:
    explicit StillListeningScreen(Shell& shell);

    bool handleKey(std::uintptr_t key) override;
    void paint(const platform::Rect& rect) override;
    void activate() override;
    void setReturnScreen(int index) { m_iReturnScreen = index; }
    int returnScreen() const { return m_iReturnScreen; }

private:
    std::string m_strText;
    int m_iReturnScreen = 0;
};
