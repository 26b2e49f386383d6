#pragma once

#include "ui/Screen.h"

// The data-charges warning shown at start, with a check box that keeps it away at later starts.
class WarningScreen : public Screen
{
public:
    static constexpr int kDialogTemplate = 156;
    static constexpr int kCheckBoxId = 1058;
    static constexpr std::uintptr_t kRepaintTimer = 200;

    explicit WarningScreen(Shell& shell);

    bool handleKey(std::uintptr_t key) override;
    std::intptr_t handleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void paint(const platform::Rect& rect) override;
    void activate() override;
    void handleResize() override;

    void placeDialog();
    void saveWarningPref();

private:
    std::string m_strText;
};
