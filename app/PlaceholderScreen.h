#pragma once

#include "ui/Screen.h"

// Stands in the slot of a screen this version does not have yet, and says so; Exit ends the
// program and the listener can use the terminal radio meanwhile.
class PlaceholderScreen : public Screen
{
public:
    PlaceholderScreen(Shell& shell, int index);

    bool handleKey(std::uintptr_t key) override;
    void paint(const platform::Rect& rect) override;
    void activate() override;

private:
    std::string m_strText;
};
