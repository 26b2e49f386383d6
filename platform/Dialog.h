#pragma once

#include "platform/Canvas.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One control of a dialog template. Rectangles are in pixels from the dialog's top-left corner.
struct DialogControl
{
    enum class Kind
    {
        Static,   // text, word-wrapped in its rectangle
        Edit,     // one line of text
        Password, // an edit that shows a bullet for each character
        CheckBox, // an auto check box with its text to the right of the box
        DropDown, // a drop-down list of strings (closed: the selection; open: the list below it)
    };
    int id = 0;
    Kind kind = Kind::Static;
    Rect rect;
    std::string text;
    int maxLength = 1023; // edits: characters (code points)
};

// A dialog template as kept in resources/dialogs/<id>.json.
struct DialogTemplate
{
    int id = 0;
    int width = 0;
    int height = 0;
    std::vector<DialogControl> controls;

    // Null when there is no template with that id or the file is not a valid template (logged).
    static std::optional<DialogTemplate> load(const std::string& resourceDir, int id);
};

// A modeless dialog drawn on the canvas over the screen, with the small widget set the screens'
// forms need. Keyboard focus, caret, selection and typed text are the dialog's own; the window
// client feeds it input (after its key pre-filter) and draws it after the screen.
class Dialog
{
public:
    struct Colors
    {
        Color background{51, 102, 153};
        Color text{255, 255, 255};
        Color editBackground{255, 255, 255};
        Color editText{0, 0, 0};
        Color focus{255, 153, 0};
    };

    // Called on a key message before the dialog handles it, with the control that has the focus:
    // the edit-field key adapters of the screens (a key may be rewritten, e.g. Left to Back).
    // Returns the key the dialog should handle.
    using KeyAdapter =
        std::function<std::uintptr_t(int controlId, std::uint32_t message, std::uintptr_t key)>;

    explicit Dialog(DialogTemplate dialogTemplate);
    ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    int templateId() const;
    // The dialog's rectangle on the screen; it starts at (0, 0).
    Rect rect() const;
    void moveTo(int x, int y);

    bool hasItem(int id) const;
    // GetDlgItemText / SetDlgItemText: UTF-8; for a drop-down, the selected string.
    std::string itemText(int id) const;
    void setItemText(int id, const std::string& text);
    bool isChecked(int id) const;
    void setChecked(int id, bool checked);
    void setListItems(int id, const std::vector<std::string>& items);
    int selectedIndex(int id) const; // -1 when none
    void selectIndex(int id, int index);

    // SetFocus; an id that is no focusable control leaves the focus where it is.
    void focus(int id);
    // Focuses an edit with all its text selected, so that what is typed next replaces it.
    void focusAndSelectAll(int id);
    int focusedItem() const; // 0 when no control has the focus
    void setKeyAdapter(KeyAdapter adapter);
    // Where Ctrl+V takes its text from (the window's clipboard); without one Ctrl+V pastes nothing.
    using ClipboardReader = std::function<std::string()>;
    void setClipboardReader(ClipboardReader reader);

    // Input, already mapped to the handset's messages (WM_KEYDOWN / WM_KEYUP with VK_* codes and
    // kShiftKeyBit / kControlKeyBit in data). True when the dialog consumed it (IsDialogMessage):
    // Tab and Shift+Tab move the focus, arrows move the caret in an edit or the selection of an
    // open list, Backspace and Delete edit, Space ticks a focused check box, Ctrl+V pastes.
    bool handleKey(std::uint32_t message, std::uintptr_t key, std::intptr_t data);
    // Typed text (SDL text input, possibly composed by an input method) into the focused edit.
    void handleTextInput(const std::string& utf8);
    void paste(const std::string& utf8);
    // Mouse: a click in a control focuses it (and ticks a check box, opens or picks in a list,
    // places the caret in an edit). True when the point is inside the dialog.
    bool handleMouseDown(int x, int y);
    bool handleMouseUp(int x, int y);
    // Whether the focused control takes typed text (an edit): the window turns text input on.
    bool wantsTextInput() const;

    void setColors(const Colors& colors);
    // Draws the dialog at its rectangle (an open list may reach below it); leaves the canvas unclipped.
    void draw(Canvas& canvas, const Font& font) const;

private:
    struct State;
    std::unique_ptr<State> m_pState;
};

} // namespace platform
