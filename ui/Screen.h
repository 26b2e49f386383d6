#pragma once

#include "platform/Canvas.h"
#include "platform/Dialog.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Shell;

// The base of the nine screens: the operations the main window forwards to the current screen,
// and the drawing services every screen shares (background, wrapped and scrollable message text
// with its scroll bar, the busy box, a progress bar, labels, the one modeless dialog).
class Screen
{
public:
    static constexpr platform::Color kBlue{51, 102, 153};
    static constexpr platform::Color kWhite{255, 255, 255};
    static constexpr platform::Color kBorder{50, 86, 121};
    static constexpr platform::Color kScrollTrack{64, 64, 64};
    static constexpr platform::Color kOrange{255, 153, 0};
    static constexpr platform::Color kBlack{0, 0, 0};
    static constexpr int kMarginTop = 20;
    static constexpr int kMarginLeft = 20;
    static constexpr int kMarginRight = 20;
    static constexpr int kMarginBottom = 5;
    static constexpr int kScrollDown = 1;
    static constexpr int kScrollUp = 0;

    explicit Screen(Shell& shell);
    virtual ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Key-up of a handset key; true when handled.
    virtual bool handleKey(std::uintptr_t key);
    // Stylus up at x = low 16 bits, y = high 16 bits of lParam: nav pad first, then soft keys.
    virtual bool handleTap(std::uintptr_t wParam, std::intptr_t lParam);
    // Every message the main window does not take itself (completions, stylus down and drag,
    // timers other than the idle check). Returns the message's result; the base returns 0.
    virtual std::intptr_t handleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
    bool handleSoftKeyTap(int x, int y);
    bool handleNavPadTap(int x, int y);
    // The colours of this screen's dialog (the handset's dialog procedure's colour answers).
    virtual platform::Dialog::Colors dialogColors() const;
    virtual void paint(const platform::Rect& rect);
    virtual void activate();
    virtual void deactivate();
    virtual void handleResize();

    void scrollText(int direction);
    void drawBackground(const platform::Rect& rect);
    virtual void drawHeader(const platform::Rect& rect);
    void drawConnecting(const platform::Rect& rect);
    void drawMessage(const platform::Rect& rect, const std::string& text);
    void drawScrollBar(const platform::Rect& rect, int total, int first, int visible);
    void drawProgressBar(const platform::Rect& rect, int percent);
    virtual int getHeaderHeight() const;
    // Replaces the dialog with one made from template id; -1 (or an id with no template) closes it.
    void showDialog(int templateId);
    void setMessage(int messageId);
    // Puts the text-entry dialog where every form sits: centred across the screen, above the
    // soft-key bar, its top at most kMarginTop from the screen's top.
    void placeTextEntryDialog();
    // The handset's edit fields: Left and Back erase the character before the caret.
    void useHandsetEditKeys();

    static bool isPointInRect(int x, int y, const platform::Rect& rect);
    // One line, vertically centred: white on what is there, or black on orange when highlighted.
    void drawLabel(const platform::Rect& rect, const std::string& text, bool highlighted);
    // Splits text into the lines that fit rect's width, into m_lines (the wrapping rules of the
    // message area: break after the last space that fits, at a line feed, or inside a word that
    // is wider than the line; at least one character a line).
    void wrapText(const std::string& text, const platform::Rect& rect);

    platform::Dialog* dialog() const { return m_pDialog.get(); }
    const std::vector<std::string>& lines() const { return m_lines; }
    int firstLine() const { return m_iFirstLine; }
    int linesPerPage() const { return m_iLinesPerPage; }
    bool isScrollable() const { return m_bScrollable; }
    const std::string& message() const { return m_strMessage; }
    const platform::Font& font() const { return m_font; }
    int lineHeight() const { return m_iLineHeight; }
    platform::Rect thumbRect() const { return m_thumb; }

protected:
    // The end of every paint: the soft-key bar (and the navigation pad when the screen shows it)
    // and the dialog over the screen, then the painted rectangle copied to the window.
    void finishPaint(const platform::Rect& rect, bool withNavPad = false);
    platform::Canvas& canvas();

    Shell& m_shell;
    std::unique_ptr<platform::Dialog> m_pDialog;
    platform::Font m_font;
    int m_iLineHeight = 15;
    std::string m_strMessage;
    int m_iFirstLine = 0;
    std::vector<std::string> m_lines;
    bool m_bScrollable = false;
    int m_iLinesPerPage = 0;
    platform::Rect m_scrollBar{};
    platform::Rect m_thumb{};
};
