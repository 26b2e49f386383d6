#pragma once

#include "protocol/ResultCodes.h"
#include "ui/Marquee.h"
#include "ui/PopupMenu.h"
#include "ui/Screen.h"

#include <array>
#include <chrono>

struct VelmaraStation;

// The listener's stations under a first row that creates a new one: a highlight moves through the
// rows, plays a station or goes back to the player, and a menu deletes or renames the highlighted
// station. A highlighted name too wide for its row scrolls sideways. The first activation goes
// straight to the player with the station played last time, when it still exists.
class StationScreen : public Screen
{
public:
    enum State : int
    {
        STATE_NONE = -1,
        STATE_LIST = 0,
        STATE_MENU = 1,
        STATE_CONFIRM_DELETE = 2,
        STATE_DELETING = 3,
        STATE_DELETE_FAILED = 4,
        STATE_RENAME = 5,
        STATE_RENAMING = 6,
        STATE_RENAME_FAILED = 7,
        STATE_NETWORK_FAILURE = 13,
        STATE_CONFIRM_EXIT = 14,
        STATE_DELETE_MAINTENANCE = 15,
        STATE_RENAME_MAINTENANCE = 16,
    };
    // Menu commands.
    enum Command : int
    {
        CMD_DELETE = 0,
        CMD_RENAME = 1,
        CMD_EXPLICIT = 2,
        CMD_ABOUT = 4,
        CMD_EXIT = 6,
    };
    static constexpr std::uintptr_t kMarqueeTimer = 100;
    static constexpr std::chrono::milliseconds kMarqueePeriod{150};
    static constexpr int kLandscapeRenameDialog = 148;
    static constexpr int kPortraitRenameDialog = 149;
    static constexpr int kRenameEditId = 1042;
    static constexpr int kMaxNameLength = 127;
    // The row index of the create row in m_iSelected.
    static constexpr int kCreateRow = -1;

    explicit StationScreen(Shell& shell);
    ~StationScreen() override;

    bool handleKey(std::uintptr_t key) override;
    bool handleTap(std::uintptr_t wParam, std::intptr_t lParam) override;
    std::intptr_t handleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void paint(const platform::Rect& rect) override;
    void activate() override;
    void deactivate() override;
    void handleResize() override;

    void setState(int state);
    VelmaraStation* lookupStation();
    void playSelected();
    void handleError(ResultCode code);
    void updateNavPad();
    void updateSoftKeys();

    int state() const { return m_state; }
    int selected() const { return m_iSelected; }
    int firstRow() const { return m_iFirstRow; }
    int visibleRows() const { return m_iVisibleRows; }
    bool isListScrollable() const { return m_bListScrollable; }
    const Marquee& marquee() const { return m_marquee; }
    const PopupMenu& menu() const { return m_menu; }
    const platform::Rect& createRow() const { return m_createRow; }
    const platform::Rect& stationList() const { return m_stationList; }
    // The drawn row of station index, or an empty rectangle when it is not drawn.
    const platform::Rect& stationRow(int index) const;

private:
    int stationCount();
    VelmaraStation* selectedStation();
    // To the player, resuming the media player when it was paused.
    void showPlayer();
    void moveUp();
    void moveDown();
    void rebuildMenu();
    void runCommand(int command);
    void deleteStation();
    void openRenameDialog();
    void submitRename();
    void keepRenameText();
    void handleDeleteDone(ResultCode code);
    void handleRenameDone(ResultCode code);
    void startMarquee(const std::string& text, const platform::Rect& rect, int textWidth);
    void stopMarquee();
    void tickMarquee();

    // Drawing (StationScreenPaint.cpp).
    void layOut(const platform::Rect& rect);
    void drawCreateRow();
    void drawStationList();
    void drawStationRow(int index, const platform::Rect& row);
    void drawMenu();
    void dimBackBuffer();

    int m_state = STATE_NONE;
    int m_iSelected = 0;
    int m_iFirstRow = 0;
    int m_iVisibleRows = 0;
    bool m_bListScrollable = false;
    VelmaraStation* m_pStationToDelete = nullptr;
    bool m_bFirstActivation = true;
    // What the listener typed into the rename dialog, kept across a turn and a failed rename.
    std::string m_strRenameText;
    PopupMenu m_menu;
    platform::Rect m_listArea{};
    platform::Rect m_createRow{};
    platform::Rect m_stationList{};
    std::array<platform::Rect, 100> m_aStationRows{};
    Marquee m_marquee;
};
