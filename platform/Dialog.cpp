/*
 * Reads dialog layouts from strictly checked JSON files and runs them as a small widget layer of
 * static text, one-line edits (plain or masked), check boxes and drop-down lists. A Dialog copies
 * the template's controls into per-control state and keeps focus, the one open list, an
 * in-progress mouse selection and key-down bookkeeping in a single State. Keys, typed text and
 * mouse presses arrive through handleKey, handleTextInput and handleMouseDown/Up, and whatever the
 * dialog does not consume is left to the screen. draw paints the controls and then the open list
 * on top. It also records each edit's scroll and character widths, which later clicks are mapped
 * against.
 */
#include "platform/Dialog.h"

#include "base/DebugLog.h"
#include "base/JsonParse.h"
#include "base/KeyCodes.h"
#include "base/Messages.h"
#include "base/TextUtils.h"

#include <json/reader.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace platform {

namespace {

// The handset has no Home and End keys; desktop keyboards send the platform's codes for them.
constexpr std::uintptr_t kEndKey = 0x23;
constexpr std::uintptr_t kHomeKey = 0x24;
constexpr std::uintptr_t kKeyA = 'A';
constexpr std::uintptr_t kKeyV = 'V';

// Templates are a few hundred bytes; anything this large is not one.
constexpr std::uintmax_t kMaxTemplateBytes = 64 * 1024;
// Caps a template's width and height; readControl keeps every control rect inside these bounds.
constexpr int kMaxDialogSide = 4096;
// Statics need no id; like the handset's IDC_STATIC they all share -1 and cannot be addressed.
constexpr int kStaticId = -1;
// Template ids run from 1 to this; 0 and negative ids are never looked up by find, and focusedItem
// uses 0 for "no focus".
constexpr int kMaxControlId = 0xFFFF;

constexpr char32_t kBullet = 0x2022;
constexpr Color kFieldBorder{50, 86, 121};
// Edits and drop-downs: the 1-pixel border (or the 2-pixel focus ring), then the white field, then
// the text.
constexpr int kRingWidth = 2;
// Distance from a control's left edge to where its text starts; drawEdit and indexAt both use it,
// so clicks map back to the same characters that were drawn.
constexpr int kTextInset = 3;
constexpr int kCheckBoxSize = 13;
constexpr int kCheckBoxGap = 4;
constexpr int kArrowWidth = 7;
// Room kept free on the right of a drop-down field for the arrow plus margins; the selected item's
// text stops before it.
constexpr int kArrowSpace = kArrowWidth + 6;
// Passed as the width limit when an edit's text is measured, so the limit does not stop measuring
// before the last character.
constexpr int kUnlimitedWidth = 1 << 24;

using Kind = DialogControl::Kind;

bool isEditKind(Kind kind)
{
    return kind == Kind::Edit || kind == Kind::Password;
}

bool isFocusable(Kind kind)
{
    return kind != Kind::Static;
}

std::u32string toCodePoints(std::string_view utf8)
{
    // The conversion copies wchar_t units straight into char32_t, which gives whole code points
    // only when wchar_t is 32 bits wide; elsewhere the build stops here.
    static_assert(sizeof(wchar_t) == sizeof(char32_t), "wide strings hold whole code points");
    const std::wstring wide = ConvertToWide(utf8);
    return std::u32string(wide.begin(), wide.end());
}

std::string toUtf8(std::u32string_view text)
{
    return ConvertToANSI(std::wstring(text.begin(), text.end()));
}

// What a one-line field keeps of typed or pasted text: the first line, without control characters.
std::u32string singleLine(std::string_view utf8)
{
    std::u32string out;
    for (char32_t c : toCodePoints(utf8)) {
        if (c == U'\r' || c == U'\n')
            break;
        // Drops C0 controls (tab included), DEL and C1 controls; for example, "ab\tc\nd" keeps
        // "abc".
        const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
        if (!control)
            out += c;
    }
    return out;
}

Rect offsetRect(const Rect& rect, int x, int y)
{
    return {rect.left + x, rect.top + y, rect.right + x, rect.bottom + y};
}

Rect inset(const Rect& rect, int by)
{
    return {rect.left + by, rect.top + by, rect.right - by, rect.bottom - by};
}

Rect intersection(const Rect& a, const Rect& b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

bool contains(const Rect& rect, int x, int y)
{
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// Four bars of the given width inside rect; the side bars skip the corners already painted by the
// top and bottom bars.
void frame(Canvas& canvas, const Rect& rect, int width, Color color)
{
    canvas.fillRect({rect.left, rect.top, rect.right, rect.top + width}, color);
    canvas.fillRect({rect.left, rect.bottom - width, rect.right, rect.bottom}, color);
    canvas.fillRect({rect.left, rect.top + width, rect.left + width, rect.bottom - width}, color);
    canvas.fillRect({rect.right - width, rect.top + width, rect.right, rect.bottom - width}, color);
}

// --- Template files -------------------------------------------------------------------------------

struct KindName
{
    const char* name;
    Kind kind;
};

// Accepted values of "kind"; a match must be exact, case included.
constexpr KindName kKindNames[] = {
    {"static", Kind::Static},     {"edit", Kind::Edit},         {"password", Kind::Password},
    {"checkbox", Kind::CheckBox}, {"dropdown", Kind::DropDown},
};

// Fills error with the first unknown member of object, so that a misspelt name is not ignored.
bool onlyMembers(const Json::Value& object, std::initializer_list<const char*> allowed, std::string& error)
{
    for (const std::string& name : object.getMemberNames()) {
        const bool known =
            std::any_of(allowed.begin(), allowed.end(), [&](const char* member) { return name == member; });
        if (!known) {
            error = "unknown member \"" + name + "\"";
            return false;
        }
    }
    return true;
}

// A missing member reads as null and fails isInt, so every field read through readInt is required.
bool readInt(const Json::Value& object, const char* name, int low, int high, int& out, std::string& error)
{
    const Json::Value& value = object[name];
    if (!value.isInt() || value.asInt() < low || value.asInt() > high) {
        error = std::string("\"") + name + "\" must be a whole number from " + std::to_string(low) + " to " +
                std::to_string(high);
        return false;
    }
    out = value.asInt();
    return true;
}

bool readControl(const Json::Value& value, const DialogTemplate& dialog, DialogControl& control,
                 std::string& error)
{
    if (!value.isObject()) {
        error = "is not an object";
        return false;
    }
    if (!onlyMembers(value, {"kind", "id", "rect", "text", "maxLength"}, error))
        return false;
    const Json::Value& kind = value["kind"];
    const auto name = std::find_if(std::begin(kKindNames), std::end(kKindNames), [&](const KindName& k) {
        return kind.isString() && kind.asString() == k.name;
    });
    if (name == std::end(kKindNames)) {
        error = "\"kind\" must be one of static, edit, password, checkbox, dropdown";
        return false;
    }
    control.kind = name->kind;

    // Edits, check boxes and drop-downs must give an id. A static may give one, and it then
    // becomes addressable like the others.
    if (value.isMember("id")) {
        if (!readInt(value, "id", 1, kMaxControlId, control.id, error))
            return false;
    } else if (control.kind == Kind::Static) {
        control.id = kStaticId;
    } else {
        error = "needs an \"id\"";
        return false;
    }

    const Json::Value& rect = value["rect"];
    if (!rect.isArray() || rect.size() != 4 ||
        !std::all_of(rect.begin(), rect.end(), [](const Json::Value& v) { return v.isInt(); })) {
        error = "\"rect\" must be [left, top, width, height]";
        return false;
    }
    const int left = rect[0].asInt();
    const int top = rect[1].asInt();
    const int width = rect[2].asInt();
    const int height = rect[3].asInt();
    // The comparisons use dialog.width - left instead of left + width, which cannot overflow since
    // left is at least 0. In a 200 x 100 dialog, [150, 10, 60, 20] fails because 60 > 200 - 150 =
    // 50.
    if (width <= 0 || height <= 0 || left < 0 || top < 0 || width > dialog.width - left ||
        height > dialog.height - top) {
        error = "\"rect\" [" + std::to_string(left) + ", " + std::to_string(top) + ", " +
                std::to_string(width) + ", " + std::to_string(height) + "] does not lie inside the " +
                std::to_string(dialog.width) + " x " + std::to_string(dialog.height) + " dialog";
        return false;
    }
    control.rect = {left, top, left + width, top + height};

    if (value.isMember("text")) {
        if (!value["text"].isString()) {
            error = "\"text\" must be a string";
            return false;
        }
        control.text = value["text"].asString();
    }
    if (value.isMember("maxLength")) {
        if (!isEditKind(control.kind)) {
            error = "\"maxLength\" belongs to edits only";
            return false;
        }
        // The upper bound is a default DialogControl's maxLength, so a template can lower the
        // limit but never raise it.
        if (!readInt(value, "maxLength", 1, DialogControl{}.maxLength, control.maxLength, error))
            return false;
    }
    return true;
}

bool readTemplate(const Json::Value& root, int id, DialogTemplate& dialog, std::string& error)
{
    if (!root.isObject()) {
        error = "the top level is not an object";
        return false;
    }
    if (!onlyMembers(root, {"id", "width", "height", "controls"}, error))
        return false;
    // The id in the file must equal the one in its name, so dialogs/12.json must say "id": 12.
    if (!root["id"].isInt() || root["id"].asInt() != id) {
        error = "\"id\" does not match the file name " + std::to_string(id);
        return false;
    }
    dialog.id = id;
    if (!readInt(root, "width", 1, kMaxDialogSide, dialog.width, error) ||
        !readInt(root, "height", 1, kMaxDialogSide, dialog.height, error))
        return false;
    const Json::Value& controls = root["controls"];
    if (!controls.isArray() || controls.empty()) {
        error = "\"controls\" must be a list of at least one control";
        return false;
    }
    for (Json::ArrayIndex i = 0; i < controls.size(); ++i) {
        DialogControl control;
        if (!readControl(controls[i], dialog, control, error)) {
            error = "control " + std::to_string(i) + ": " + error;
            return false;
        }
        // Statics sharing -1 may repeat, but any other id used twice rejects the whole template; a
        // static with an explicit id is checked like the rest.
        const bool taken = control.id != kStaticId &&
                           std::any_of(dialog.controls.begin(), dialog.controls.end(),
                                       [&](const DialogControl& other) { return other.id == control.id; });
        if (taken) {
            error = "control " + std::to_string(i) + ": id " + std::to_string(control.id) + " is used twice";
            return false;
        }
        dialog.controls.push_back(std::move(control));
    }
    return true;
}

} // namespace

std::optional<DialogTemplate> DialogTemplate::load(const std::string& resourceDir, int id)
{
    // Screens close their dialog by asking for -1; that is no template and nothing to report.
    if (id < 0)
        return std::nullopt;
    // Templates live at <resourceDir>/dialogs/<id>.json.
    const std::string path = resourceDir + "/dialogs/" + std::to_string(id) + ".json";
    std::error_code status;
    // The error_code overload reports a missing or unreadable file through status instead of
    // throwing.
    const std::uintmax_t size = std::filesystem::file_size(path, status);
    if (status) {
        debugLog("DialogTemplate::load: no template %d (%s: %s)", id, path.c_str(), status.message().c_str());
        return std::nullopt;
    }
    // The size is checked before reading, so an oversized file is never loaded into memory.
    if (size > kMaxTemplateBytes) {
        debugLog("DialogTemplate::load: %s: %ju bytes is too large for a template", path.c_str(), size);
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
        debugLog("DialogTemplate::load: %s: cannot be read", path.c_str());
        return std::nullopt;
    }

    Json::CharReaderBuilder builder;
    // Strict mode makes the reader reject comments, duplicate keys and extra text after the root
    // value.
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    Json::Value root;
    std::string error;
    if (!parseJson(builder, text.str(), root, error)) {
        debugLog("DialogTemplate::load: %s: not valid JSON: %s", path.c_str(), error.c_str());
        return std::nullopt;
    }
    DialogTemplate dialog;
    if (!readTemplate(root, id, dialog, error)) {
        debugLog("DialogTemplate::load: %s: %s", path.c_str(), error.c_str());
        return std::nullopt;
    }
    return dialog;
}

// --- The dialog ----------------------------------------------------------------------------------

namespace {

// Runtime state of one control. value, caret and anchor serve edits, checked serves check boxes,
// and items and selected serve drop-downs.
struct ControlState
{
    DialogControl control;
    // Edits: the text, the caret and the selection (between anchor and caret), in code points.
    std::u32string value;
    std::size_t caret = 0;
    std::size_t anchor = 0;
    bool checked = false;
    std::vector<std::string> items;
    // -1 means no item is selected; setListItems resets to this and itemText then returns an empty
    // string.
    int selected = -1;
    // Laid out by the last draw, which is what the listener sees and clicks on: the field's
    // horizontal scroll and the width of each prefix of the shown text.
    int scroll = 0;
    // extents[i] is the width of the first i + 1 shown characters. For a password these are the
    // bullets' widths, not the characters'.
    std::vector<int> extents;

    bool hasSelection() const { return caret != anchor; }
    std::size_t selectionStart() const { return std::min(caret, anchor); }
    std::size_t selectionEnd() const { return std::max(caret, anchor); }
    // Index k maps to extents[k - 1], and an index past the end uses the last extent. With extents
    // {5, 11, 18}, caretX(2) is 11 and caretX(9) is 18.
    int caretX(std::size_t index) const
    {
        if (index == 0 || extents.empty())
            return 0;
        return extents[std::min(index, extents.size()) - 1];
    }

    // Clamps to the text length; with extend set the anchor stays, so the selection grows or
    // shrinks toward the new caret.
    void placeCaret(std::size_t index, bool extend)
    {
        caret = std::min(index, value.size());
        if (!extend)
            anchor = caret;
    }
    void eraseSelection()
    {
        const std::size_t start = selectionStart();
        value.erase(start, selectionEnd() - start);
        placeCaret(start, false);
    }
    // Replaces the selection with as much of text as the length limit leaves room for; when there is
    // no room at all nothing changes, as on the handset.
    void insert(std::u32string text)
    {
        if (text.empty())
            return;
        // kept is how many characters survive the replacement. With "abcdef", two of them selected
        // and maxLength 8, kept is 4 and a 10-character paste is cut to 4.
        const std::size_t kept = value.size() - (selectionEnd() - selectionStart());
        const std::size_t limit = static_cast<std::size_t>(control.maxLength);
        // kept can exceed the limit after setItemText, which ignores maxLength; returning here
        // also keeps limit - kept from wrapping around.
        if (kept >= limit)
            return;
        text.resize(std::min(text.size(), limit - kept));
        eraseSelection();
        value.insert(caret, text);
        placeCaret(caret + text.size(), false);
    }
    void eraseOne(bool forward)
    {
        if (hasSelection()) {
            eraseSelection();
        } else if (forward && caret < value.size()) {
            value.erase(caret, 1);
        } else if (!forward && caret > 0) {
            value.erase(caret - 1, 1);
            placeCaret(caret - 1, false);
        }
    }
    // The caret position nearest to x (dialog coordinates) on the field as last drawn; the end when
    // the text changed since.
    std::size_t indexAt(int x) const
    {
        // extents no longer match the text after an edit that has not been drawn yet, so the end
        // is the only position that can be trusted.
        if (extents.size() != value.size())
            return value.size();
        // Turns the dialog x into an offset within the text by removing the field's left edge, the
        // inset and the scroll.
        const int textX = x - (control.rect.left + kTextInset) + scroll;
        std::size_t best = 0;
        // Picks the nearest character boundary, keeping the earlier one on a tie. With extents {5,
        // 11} and textX 8, the distances are 8, 3 and 3, so index 1 wins.
        for (std::size_t i = 1; i <= value.size(); ++i)
            if (std::abs(caretX(i) - textX) < std::abs(caretX(best) - textX))
                best = i;
        return best;
    }
};

} // namespace

struct Dialog::State
{
    DialogTemplate dialogTemplate;
    int x = 0;
    int y = 0;
    Colors colors;
    std::vector<ControlState> controls;
    int focused = -1;       // index into controls
    int openList = -1;      // the drop-down whose list is open
    int listHighlight = -1; // the item under the keyboard in the open list
    int dragging = -1;      // the edit a mouse press is selecting in
    // A key-up is consumed exactly when its key-down was, even when the key-down changed what the
    // key would mean (an Escape that closed the list must not also reach the screen as Back).
    std::map<std::uintptr_t, bool> keysDown;
    KeyAdapter keyAdapter;
    ClipboardReader clipboardReader;
    // A default Font's height until the first draw replaces it; rowHeight and listRect, and so the
    // list clicks, depend on it.
    int lineHeight = Font{}.cellHeight; // of the last draw's font

    ControlState* find(int id)
    {
        if (id <= 0)
            return nullptr;
        for (ControlState& state : controls)
            if (state.control.id == id)
                return &state;
        return nullptr;
    }
    // The non-const find only searches, so the cast changes nothing.
    const ControlState* find(int id) const { return const_cast<State*>(this)->find(id); }
    ControlState* focusedControl() { return focused >= 0 ? &controls[focused] : nullptr; }

    int rowHeight() const { return lineHeight + 2; }
    // The list hangs below its drop-down at the same width, with one row per item and a 1-pixel
    // border at the top and bottom. Three items at lineHeight 14 give 3 * 16 + 2 = 50 pixels.
    Rect listRect(const ControlState& dropDown) const
    {
        const Rect& r = dropDown.control.rect;
        const int rows = static_cast<int>(dropDown.items.size());
        return {r.left, r.bottom, r.right, r.bottom + rows * rowHeight() + 2};
    }

    void closeList(bool pick)
    {
        if (openList < 0)
            return;
        // A pick writes the highlighted item back; a cancel keeps the earlier selection.
        if (pick && listHighlight >= 0)
            controls[openList].selected = listHighlight;
        openList = -1;
        listHighlight = -1;
    }
    bool openListOf(int index)
    {
        ControlState& dropDown = controls[index];
        if (dropDown.items.empty())
            return false;
        openList = index;
        // The highlight starts on the current selection, or on the first item when none is
        // selected.
        listHighlight = std::max(dropDown.selected, 0);
        return true;
    }

    void setFocus(int index)
    {
        // Moving focus away from an open list cancels it without picking.
        if (openList >= 0 && openList != index)
            closeList(false);
        focused = index;
    }
    bool moveFocus(int step)
    {
        const int count = static_cast<int>(controls.size());
        int index = focused;
        for (int tried = 0; tried < count; ++tried) {
            // Wraps around, and with no focus starts at the first control going forward or the
            // last going back. With 4 controls, focus 3 and step 1, the next try is 0. Each
            // control is tried at most once, so an all-static dialog returns false.
            index = index < 0 ? (step > 0 ? 0 : count - 1) : (index + step + count) % count;
            if (isFocusable(controls[index].control.kind)) {
                setFocus(index);
                return true;
            }
        }
        return false;
    }

    bool listKey(std::uintptr_t key, bool act);
    bool editKey(ControlState& edit, std::uintptr_t key, bool shift, bool control, bool act);
    bool dropDownKey(ControlState& dropDown, std::uintptr_t key, bool alt, bool act);
    bool takeKey(std::uintptr_t key, std::intptr_t data, bool act);
};

// Every key goes to the open list, which closes only on a pick or a cancel.
bool Dialog::State::listKey(std::uintptr_t key, bool act)
{
    // A key-up without a recorded key-down is still claimed while a list is open.
    if (!act)
        return true;
    const int count = static_cast<int>(controls[openList].items.size());
    switch (key) {
    case VK_UP:
        listHighlight = std::max(listHighlight - 1, 0);
        break;
    case VK_DOWN:
        // Up and Down stop at the first and last item rather than wrapping.
        listHighlight = std::min(listHighlight + 1, count - 1);
        break;
    case VK_RETURN:
    case VK_F2:
        closeList(true);
        break;
    case VK_ESCAPE:
    case VK_F1:
        closeList(false);
        break;
    case VK_TAB:
        // Tab picks the highlighted item, then moves focus to the next control.
        closeList(true);
        moveFocus(1);
        break;
    default:
        break;
    }
    return true;
}

// Enter, Up and Down belong to the screen; every other key is the edit's, including the keys whose
// text arrives separately as text input (digits, letters), so that the screen does not act on them.
bool Dialog::State::editKey(ControlState& edit, std::uintptr_t key, bool shift, bool control, bool act)
{
    if (key == VK_RETURN || key == VK_UP || key == VK_DOWN)
        return false;
    if (!act)
        return true;
    switch (key) {
    case VK_LEFT:
        // Without Shift, an existing selection collapses to its start. Otherwise the caret steps
        // back one; subtracting the bool keeps 0 at 0. Right needs no such guard because
        // placeCaret clamps.
        edit.placeCaret(edit.hasSelection() && !shift ? edit.selectionStart() : edit.caret - (edit.caret > 0),
                        shift);
        break;
    case VK_RIGHT:
        edit.placeCaret(edit.hasSelection() && !shift ? edit.selectionEnd() : edit.caret + 1, shift);
        break;
    case kHomeKey:
        edit.placeCaret(0, shift);
        break;
    case kEndKey:
        edit.placeCaret(edit.value.size(), shift);
        break;
    case VK_BACK:
        edit.eraseOne(false);
        break;
    case VK_DELETE:
        edit.eraseOne(true);
        break;
    case kKeyA:
        if (control) {
            // Ctrl+A selects all with the caret at the end. A plain A is still consumed with
            // nothing done here, since its letter comes as text input.
            edit.anchor = 0;
            edit.caret = edit.value.size();
        }
        break;
    case kKeyV:
        // The clipboard goes through singleLine and insert, so only its first line is pasted, cut
        // to the length limit.
        if (control && clipboardReader)
            edit.insert(singleLine(clipboardReader()));
        break;
    default:
        break;
    }
    return true;
}

bool Dialog::State::dropDownKey(ControlState& dropDown, std::uintptr_t key, bool alt, bool act)
{
    const int count = static_cast<int>(dropDown.items.size());
    // Space or Alt+Down opens the list; Enter is left to the screen, which submits the form.
    if (key == VK_SPACE || (alt && key == VK_DOWN)) {
        // An empty drop-down does not take Space, which then reaches the screen.
        if (count == 0)
            return false;
        if (act)
            openListOf(focused);
        return true;
    }
    if (key != VK_UP && key != VK_DOWN)
        return false;
    // Up and Down are consumed even with no items. With nothing selected, both select item 0,
    // since max(-2, 0) and min(0, count - 1) are both 0.
    if (act && count > 0)
        dropDown.selected =
            key == VK_UP ? std::max(dropDown.selected - 1, 0) : std::min(dropDown.selected + 1, count - 1);
    return true;
}

// Decides whether the dialog takes a key-down and, when act is set, does what the key does.
bool Dialog::State::takeKey(std::uintptr_t key, std::intptr_t data, bool act)
{
    if (openList >= 0)
        return listKey(key, act);
    // The soft keys and Back always reach the screen.
    if (key == VK_F1 || key == VK_F2 || key == VK_ESCAPE)
        return false;
    if (key == VK_TAB) {
        // Tab is consumed only when some control can take focus.
        const bool any = std::any_of(controls.begin(), controls.end(),
                                     [](const ControlState& c) { return isFocusable(c.control.kind); });
        if (any && act)
            moveFocus((data & kShiftKeyBit) ? -1 : 1);
        return any;
    }
    ControlState* control = focusedControl();
    if (!control)
        return false;
    switch (control->control.kind) {
    case Kind::Edit:
    case Kind::Password:
        return editKey(*control, key, data & kShiftKeyBit, data & kControlKeyBit, act);
    case Kind::CheckBox:
        if (key != VK_SPACE)
            return false;
        if (act)
            control->checked = !control->checked;
        return true;
    case Kind::DropDown:
        return dropDownKey(*control, key, data & kAltKeyBit, act);
    case Kind::Static:
        break;
    }
    return false;
}

// Each edit starts with its template text cut to one line, which maxLength does not trim, and the
// caret at the end. Focus then goes to the first focusable control.
Dialog::Dialog(DialogTemplate dialogTemplate) : m_pState(std::make_unique<State>())
{
    State& s = *m_pState;
    for (const DialogControl& control : dialogTemplate.controls) {
        ControlState state;
        state.control = control;
        if (isEditKind(control.kind)) {
            state.value = singleLine(control.text);
            state.placeCaret(state.value.size(), false);
        }
        s.controls.push_back(std::move(state));
    }
    s.dialogTemplate = std::move(dialogTemplate);
    s.moveFocus(1);
}

Dialog::~Dialog() = default;

int Dialog::templateId() const
{
    return m_pState->dialogTemplate.id;
}

Rect Dialog::rect() const
{
    const State& s = *m_pState;
    return {s.x, s.y, s.x + s.dialogTemplate.width, s.y + s.dialogTemplate.height};
}

void Dialog::moveTo(int x, int y)
{
    m_pState->x = x;
    m_pState->y = y;
}

bool Dialog::hasItem(int id) const
{
    return m_pState->find(id) != nullptr;
}

std::string Dialog::itemText(int id) const
{
    const ControlState* state = m_pState->find(id);
    if (!state)
        return {};
    switch (state->control.kind) {
    case Kind::Edit:
    case Kind::Password:
        return toUtf8(state->value);
    case Kind::DropDown:
        // A drop-down's text is its selected item's. Statics and check boxes return their label.
        return state->selected >= 0 ? state->items[state->selected] : std::string();
    case Kind::Static:
    case Kind::CheckBox:
        break;
    }
    return state->control.text;
}

void Dialog::setItemText(int id, const std::string& text)
{
    ControlState* state = m_pState->find(id);
    if (!state)
        return;
    switch (state->control.kind) {
    case Kind::Edit:
    case Kind::Password:
        // Like the handset's SetDlgItemText, the length limit is for typing only.
        state->value = singleLine(text);
        state->placeCaret(state->value.size(), false);
        break;
    case Kind::DropDown: {
        // The first item equal to text is selected; text matching no item leaves the selection as
        // it was.
        const auto item = std::find(state->items.begin(), state->items.end(), text);
        if (item != state->items.end())
            state->selected = static_cast<int>(item - state->items.begin());
        break;
    }
    case Kind::Static:
    case Kind::CheckBox:
        state->control.text = text;
        break;
    }
}

bool Dialog::isChecked(int id) const
{
    const ControlState* state = m_pState->find(id);
    return state && state->checked;
}

void Dialog::setChecked(int id, bool checked)
{
    ControlState* state = m_pState->find(id);
    if (state && state->control.kind == Kind::CheckBox)
        state->checked = checked;
}

void Dialog::setListItems(int id, const std::vector<std::string>& items)
{
    State& s = *m_pState;
    ControlState* state = s.find(id);
    if (!state || state->control.kind != Kind::DropDown)
        return;
    // The open list is closed before its items change, so listHighlight cannot point past the new
    // list.
    if (s.openList >= 0 && &s.controls[s.openList] == state)
        s.closeList(false);
    state->items = items;
    state->selected = -1;
}

int Dialog::selectedIndex(int id) const
{
    const ControlState* state = m_pState->find(id);
    return state ? state->selected : -1;
}

void Dialog::selectIndex(int id, int index)
{
    ControlState* state = m_pState->find(id);
    if (!state || state->control.kind != Kind::DropDown)
        return;
    const bool valid = index >= 0 && index < static_cast<int>(state->items.size());
    // An out-of-range index clears the selection rather than being ignored.
    state->selected = valid ? index : -1;
}

void Dialog::focus(int id)
{
    State& s = *m_pState;
    const ControlState* state = s.find(id);
    if (state && isFocusable(state->control.kind))
        s.setFocus(static_cast<int>(state - s.controls.data()));
}

void Dialog::focusAndSelectAll(int id)
{
    focus(id);
    // The select-all applies only if focus actually landed on id, which a static or an unknown id
    // prevents.
    if (ControlState* state = m_pState->find(id); state && focusedItem() == id) {
        state->anchor = 0;
        state->caret = state->value.size();
    }
}

int Dialog::focusedItem() const
{
    const State& s = *m_pState;
    return s.focused >= 0 ? s.controls[s.focused].control.id : 0;
}

void Dialog::setKeyAdapter(KeyAdapter adapter)
{
    m_pState->keyAdapter = std::move(adapter);
}

void Dialog::setClipboardReader(ClipboardReader reader)
{
    m_pState->clipboardReader = std::move(reader);
}

bool Dialog::handleKey(std::uint32_t message, std::uintptr_t key, std::intptr_t data)
{
    State& s = *m_pState;
    if (message != WM_KEYDOWN && message != WM_KEYUP)
        return false;
    // The adapter may remap the key for the focused item before anything else looks at it. The
    // remapped key is also the one recorded in keysDown.
    if (s.keyAdapter)
        key = s.keyAdapter(focusedItem(), message, key);
    // Volume keys are the session's, whatever has the focus.
    if (data & kVolumeKeyBit)
        return false;
    if (message == WM_KEYDOWN) {
        const bool consumed = s.takeKey(key, data, true);
        // A repeated key-down overwrites the record, so the key-up follows the latest one.
        s.keysDown[key] = consumed;
        return consumed;
    }
    const auto down = s.keysDown.find(key);
    if (down == s.keysDown.end())
        return s.takeKey(key, data, false);
    const bool consumed = down->second;
    s.keysDown.erase(down);
    return consumed;
}

void Dialog::handleTextInput(const std::string& utf8)
{
    State& s = *m_pState;
    ControlState* control = s.focusedControl();
    // Text is ignored while a list is open, matching wantsTextInput.
    if (control && isEditKind(control->control.kind) && s.openList < 0)
        control->insert(singleLine(utf8));
}

void Dialog::paste(const std::string& utf8)
{
    handleTextInput(utf8);
}

bool Dialog::handleMouseDown(int x, int y)
{
    State& s = *m_pState;
    const int localX = x - s.x;
    const int localY = y - s.y;
    const bool inside = contains({0, 0, s.dialogTemplate.width, s.dialogTemplate.height}, localX, localY);
    if (s.openList >= 0) {
        // A click on the list picks; any other click only closes it, as the handset's list does.
        const Rect list = s.listRect(s.controls[s.openList]);
        if (contains(inset(list, 1), localX, localY)) {
            // Subtracting the 1-pixel border before dividing gives the row, clamped to the last
            // item. With rows of 16 and a click 40 pixels below the list top, (40 - 1) / 16 = 2,
            // the third item.
            s.listHighlight = std::min((localY - list.top - 1) / s.rowHeight(),
                                       static_cast<int>(s.controls[s.openList].items.size()) - 1);
            s.closeList(true);
            return true;
        }
        s.closeList(false);
        // A click that only closes the list focuses nothing. It is still consumed when it falls in
        // the dialog or the list, so the screen does not act on it.
        return inside || contains(list, localX, localY);
    }
    if (!inside)
        return false;
    // The search runs from the last control back, so a later control drawn over an earlier one
    // gets the click.
    const auto hit = std::find_if(s.controls.rbegin(), s.controls.rend(), [&](const ControlState& c) {
        return isFocusable(c.control.kind) && contains(c.control.rect, localX, localY);
    });
    // A click on empty dialog space or on a static is consumed without changing focus.
    if (hit == s.controls.rend())
        return true;
    const int index = static_cast<int>(s.controls.rend() - hit) - 1;
    ControlState& control = s.controls[index];
    s.setFocus(index);
    switch (control.control.kind) {
    case Kind::Edit:
    case Kind::Password:
        // The press collapses any selection at the clicked position; dragging lets the mouse-up
        // extend the selection from there.
        control.placeCaret(control.indexAt(localX), false);
        s.dragging = index;
        break;
    case Kind::CheckBox:
        control.checked = !control.checked;
        break;
    case Kind::DropDown:
        s.openListOf(index);
        break;
    case Kind::Static:
        break;
    }
    return true;
}

bool Dialog::handleMouseUp(int x, int y)
{
    State& s = *m_pState;
    const int localX = x - s.x;
    const int localY = y - s.y;
    if (s.dragging >= 0) {
        ControlState& edit = s.controls[s.dragging];
        // The selection ends at the release point, measured by indexAt even when the mouse has
        // left the edit.
        edit.placeCaret(edit.indexAt(localX), true);
        s.dragging = -1;
    }
    // A mouse-up is consumed only inside the dialog's bounds.
    return contains({0, 0, s.dialogTemplate.width, s.dialogTemplate.height}, localX, localY);
}

bool Dialog::wantsTextInput() const
{
    const State& s = *m_pState;
    return s.focused >= 0 && isEditKind(s.controls[s.focused].control.kind) && s.openList < 0;
}

void Dialog::setColors(const Colors& colors)
{
    m_pState->colors = colors;
}

namespace {

constexpr unsigned kLineFlags = text::kLeft | text::kVCenter | text::kSingleLine | text::kNoPrefix;

// The white field of an edit or drop-down with its border; the focus ring replaces the border.
Rect drawField(Canvas& canvas, const Rect& rect, bool focused, const Dialog::Colors& colors)
{
    canvas.fillRect(rect, focused ? colors.focus : kFieldBorder);
    // The 2-pixel focus ring replaces the 1-pixel border. The returned area is always inset by the
    // ring width, so the text does not shift when focus changes.
    canvas.fillRect(inset(rect, focused ? kRingWidth : 1), colors.editBackground);
    return inset(rect, kRingWidth);
}

void drawEdit(Canvas& canvas, const Font& font, ControlState& edit, const Rect& rect, bool focused,
              const Dialog::Colors& colors)
{
    const Rect field = drawField(canvas, rect, focused, colors);
    const std::u32string shown =
        edit.control.kind == Kind::Password ? std::u32string(edit.value.size(), kBullet) : edit.value;
    edit.extents.clear();
    canvas.fitCharacters(shown, kUnlimitedWidth, font, &edit.extents);
    // Pads extents to one entry per character, repeating the last width, so caretX and indexAt
    // line up with the text length.
    edit.extents.resize(shown.size(), edit.extents.empty() ? 0 : edit.extents.back());
    const int textWidth = edit.caretX(shown.size());

    // Scroll only as far as keeps the caret in view, and never past the end of the text; one pixel
    // stays free on the right for the caret.
    const int visible = std::max(rect.width() - 2 * kTextInset - 1, 1);
    edit.scroll = std::min(edit.scroll, std::max(textWidth - visible, 0));
    const int caretX = edit.caretX(edit.caret);
    // With visible 100, scroll 0 and the caret at 180 in 250 pixels of text, scroll becomes 80 and
    // the caret sits at the right edge. Shorter text pulls scroll back first.
    if (caretX - edit.scroll > visible)
        edit.scroll = caretX - visible;
    if (caretX < edit.scroll)
        edit.scroll = caretX;

    const int originX = rect.left + kTextInset - edit.scroll;
    const std::string utf8 = toUtf8(shown);
    // The line rectangle covers the whole text plus one pixel. The field clip, not drawText's own
    // rectangle, hides what is scrolled out.
    Rect line{originX, field.top, originX + textWidth + 1, field.bottom};
    canvas.setClip(field);
    canvas.drawText(utf8, line, kLineFlags, colors.editText, font);
    if (focused && edit.hasSelection()) {
        const Rect selection{originX + edit.caretX(edit.selectionStart()), field.top + 1,
                             originX + edit.caretX(edit.selectionEnd()), field.bottom - 1};
        // The selected span is clipped, filled with the dialog's background and drawn again in the
        // dialog's text colour, so only the selected characters change colours.
        canvas.setClip(intersection(field, selection));
        canvas.fillRect(selection, colors.background);
        line = {originX, field.top, originX + textWidth + 1, field.bottom};
        canvas.drawText(utf8, line, kLineFlags, colors.text, font);
        canvas.setClip(field);
    }
    if (focused)
        canvas.fillRect({originX + caretX, field.top + 1, originX + caretX + 1, field.bottom - 1},
                        colors.editText);
    canvas.resetClip();
}

void drawDropDown(Canvas& canvas, const Font& font, const ControlState& dropDown, const Rect& rect,
                  bool focused, const Dialog::Colors& colors)
{
    const Rect field = drawField(canvas, rect, focused, colors);
    if (dropDown.selected >= 0) {
        Rect line{rect.left + kTextInset, field.top, field.right - kArrowSpace, field.bottom};
        canvas.drawText(dropDown.items[dropDown.selected], line, kLineFlags | text::kEndEllipsis,
                        colors.editText, font);
    }
    // A small downward triangle, each row one pixel shorter at both ends than the one above.
    const int arrowLeft = field.right - kArrowSpace + (kArrowSpace - kArrowWidth) / 2;
    const int arrowTop = field.top + (field.height() - (kArrowWidth + 1) / 2) / 2;
    for (int row = 0; row < (kArrowWidth + 1) / 2; ++row)
        canvas.fillRect({arrowLeft + row, arrowTop + row, arrowLeft + kArrowWidth - row, arrowTop + row + 1},
                        colors.editText);
}

void drawCheckBox(Canvas& canvas, const Font& font, const ControlState& checkBox, const Rect& rect,
                  bool focused, const Dialog::Colors& colors)
{
    const int boxLeft = rect.left + kRingWidth + 2;
    // The box is centred vertically and placed clear of the focus ring.
    const int boxTop = rect.top + (rect.height() - kCheckBoxSize) / 2;
    const Rect box{boxLeft, boxTop, boxLeft + kCheckBoxSize, boxTop + kCheckBoxSize};
    canvas.rectangle(box, kFieldBorder, colors.editBackground);
    if (checkBox.checked) {
        // A tick two pixels thick: down-right from the left, then up-right to the top corner.
        for (int i = 0; i <= 2; ++i)
            canvas.fillRect({box.left + 3 + i, box.top + 6 + i, box.left + 4 + i, box.top + 8 + i},
                            colors.editText);
        for (int i = 0; i <= 4; ++i)
            canvas.fillRect({box.left + 6 + i, box.top + 7 - i, box.left + 7 + i, box.top + 9 - i},
                            colors.editText);
    }
    // The label starts after the box and gap and stops before the focus ring.
    Rect line{box.right + kCheckBoxGap, rect.top, rect.right - kRingWidth, rect.bottom};
    canvas.drawText(checkBox.control.text, line, kLineFlags | text::kEndEllipsis, colors.text, font);
    if (focused)
        frame(canvas, rect, kRingWidth, colors.focus);
}

} // namespace

// Text is clipped by drawText to its own rectangle; only an edit, whose scrolled text starts left of
// the field, sets a clip of its own. Drawing also records the layout that clicks are measured against.
void Dialog::draw(Canvas& canvas, const Font& font) const
{
    // draw is const only on Dialog; State is reached through the pointer, so lineHeight and each
    // edit's scroll and extents are still updated here.
    State& s = *m_pState;
    s.lineHeight = font.cellHeight;
    canvas.fillRect(rect(), s.colors.background);
    for (std::size_t i = 0; i < s.controls.size(); ++i) {
        ControlState& control = s.controls[i];
        const Rect where = offsetRect(control.control.rect, s.x, s.y);
        const bool focused = static_cast<int>(i) == s.focused;
        switch (control.control.kind) {
        case Kind::Static: {
            Rect box = where;
            // Statics wrap words within their rectangle, unlike the single-line fields.
            canvas.drawText(control.control.text, box, text::kWordBreak | text::kNoPrefix, s.colors.text,
                            font);
            break;
        }
        case Kind::Edit:
        case Kind::Password:
            drawEdit(canvas, font, control, where, focused, s.colors);
            break;
        case Kind::CheckBox:
            drawCheckBox(canvas, font, control, where, focused, s.colors);
            break;
        case Kind::DropDown:
            drawDropDown(canvas, font, control, where, focused, s.colors);
            break;
        }
    }
    // The open list lies over whatever is below its drop-down, inside the dialog or not.
    if (s.openList >= 0) {
        const ControlState& dropDown = s.controls[s.openList];
        const Rect list = offsetRect(s.listRect(dropDown), s.x, s.y);
        canvas.rectangle(list, kFieldBorder, s.colors.editBackground);
        for (std::size_t i = 0; i < dropDown.items.size(); ++i) {
            // Rows start one pixel below the list's top border, matching the row math in
            // handleMouseDown.
            const int top = list.top + 1 + static_cast<int>(i) * s.rowHeight();
            const Rect row{list.left + 1, top, list.right - 1, top + s.rowHeight()};
            const bool highlighted = static_cast<int>(i) == s.listHighlight;
            // The focus colour, as the menus' highlight: the dialog's own blue would read as a gap.
            if (highlighted)
                canvas.fillRect(row, s.colors.focus);
            // Rows are already one pixel in, so kTextInset - 1 lines item text up with the
            // drop-down's own text at rect.left + 3.
            Rect line{row.left + kTextInset - 1, row.top, row.right, row.bottom};
            canvas.drawText(dropDown.items[i], line, kLineFlags | text::kEndEllipsis, s.colors.editText,
                            font);
        }
    }
}

} // namespace platform
