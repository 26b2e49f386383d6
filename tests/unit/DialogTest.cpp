/*
 * Tests dialog templates and the Dialog that runs them. Templates come either from JSON files read
 * by DialogTemplate::load, whose refusals are caught through the debug log, or from the
 * makeTemplate and control helpers. A Dialog built from a template is driven by the press helper,
 * which sends a key-down and then a key-up through handleKey as a window would, and by text input,
 * paste, mouse and draw calls. A handleKey result of false means the message is left for the
 * screen behind the dialog; the soft-key, Back and Enter cases check exactly this.
 */
#include "platform/Dialog.h"

#include "base/BuildPaths.h"

#include "base/DebugLog.h"
#include "base/KeyCodes.h"
#include "base/Messages.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using platform::Canvas;
using platform::Color;
using platform::Dialog;
using platform::DialogControl;
using platform::DialogTemplate;
using platform::Font;
using platform::Rect;
using Kind = DialogControl::Kind;

// Colours as canvas.pixel returns them: the dialog background, the focus ring and highlighted row,
// and the inside of fields.
constexpr std::uint32_t kBlue = 0x336699;
constexpr std::uint32_t kOrange = 0xFF9900;
constexpr std::uint32_t kWhite = 0xFFFFFF;
// Height kept free below a dialog, so a template may use the screen height minus this.
constexpr int kSoftKeyBarHeight = 22;

// Whether the dialog consumed the key-down and the key-up of one press; false leaves that message
// for the screen.
struct Pressed
{
    bool down;
    bool up;
};

// A key pressed and released, as the window delivers it.
Pressed press(Dialog& dialog, std::uintptr_t key, std::intptr_t data = 0)
{
    // The key-down goes first because some keys act only on their key-up, such as Escape shutting
    // an open list.
    const bool down = dialog.handleKey(WM_KEYDOWN, key, data);
    const bool up = dialog.handleKey(WM_KEYUP, key, data);
    return {down, up};
}

void pressTimes(Dialog& dialog, std::uintptr_t key, int times, std::intptr_t data = 0)
{
    for (int i = 0; i < times; ++i)
        press(dialog, key, data);
}

// The default limit of 1023 equals what the loader gives a field that has no maxLength.
DialogControl control(Kind kind, int id, Rect rect, std::string text = {}, int maxLength = 1023)
{
    DialogControl c;
    c.kind = kind;
    c.id = id;
    c.rect = rect;
    c.text = std::move(text);
    c.maxLength = maxLength;
    return c;
}

DialogTemplate makeTemplate(int width, int height, std::vector<DialogControl> controls)
{
    DialogTemplate dialogTemplate;
    // A fixed id, since these templates are never loaded from a file.
    dialogTemplate.id = 900;
    dialogTemplate.width = width;
    dialogTemplate.height = height;
    // The order of the controls is the Tab order.
    dialogTemplate.controls = std::move(controls);
    return dialogTemplate;
}

DialogTemplate resourceTemplate(int id)
{
    // A missing or bad template fails the test but still returns an empty template, so the caller
    // can go on.
    std::optional<DialogTemplate> loaded = DialogTemplate::load(buildResourceDir(), id);
    EXPECT_TRUE(loaded) << "template " << id;
    return loaded ? *loaded : DialogTemplate{};
}

// One edit of the given length limit on its own.
Dialog singleEdit(int maxLength = 1023, int width = 200)
{
    // The edit is 21 pixels high with a 10-pixel margin on each side. As the only focusable
    // control, id 10 gets the focus at once.
    return Dialog(
        makeTemplate(width + 20, 41, {control(Kind::Edit, 10, {10, 10, 10 + width, 31}, {}, maxLength)}));
}

bool overlaps(const Rect& a, const Rect& b)
{
    // Edges are exclusive: {0,0,10,10} and {10,0,20,10} both touch x = 10, but 10 < 10 is false,
    // so they do not overlap.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// --- Templates --------------------------------------------------------------------------------------

struct ScreenSize
{
    const char* name;
    int width;
    int height;
};
constexpr ScreenSize kPortrait{"portrait 240 x 320", 240, 320};
constexpr ScreenSize kLandscape{"landscape 320 x 240", 320, 240};

struct TemplateCase
{
    int id;
    ScreenSize screen;
    std::vector<std::pair<int, Kind>> fields; // what the screens read and write
};

// In the same order in which the Tab test expects the focus to move.
const std::vector<std::pair<int, Kind>> kAccountFields = {{1008, Kind::Edit},     {1025, Kind::Edit},
                                                          {1010, Kind::Password}, {1049, Kind::DropDown},
                                                          {1057, Kind::Edit},     {1056, Kind::Edit}};
const std::vector<std::pair<int, Kind>> kSignInFields = {
    {1008, Kind::Edit}, {1025, Kind::Edit}, {1010, Kind::Password}};
// A PIN is a secret: its field hides what is typed, as the password fields do.
const std::vector<std::pair<int, Kind>> kChoosePinFields = {
    {1044, Kind::Password}, {1045, Kind::Edit}, {1025, Kind::Edit}};

// Each template is checked against the screen shape given beside it; the pairs cover one screen in
// portrait and in landscape.
const std::vector<TemplateCase> kTemplates = {
    {102, kLandscape, {{1013, Kind::Edit}}},
    {105, kPortrait, {{1013, Kind::Edit}}},
    {140, kPortrait, kAccountFields},
    {155, kLandscape, kAccountFields},
    {143, kPortrait, {{1008, Kind::Edit}}},
    {147, kLandscape, {{1008, Kind::Edit}}},
    {144, kPortrait, kSignInFields},
    {145, kLandscape, kSignInFields},
    {148, kLandscape, {{1042, Kind::Edit}}},
    {149, kPortrait, {{1042, Kind::Edit}}},
    {150, kLandscape, {{1044, Kind::Password}}},
    {151, kPortrait, {{1044, Kind::Password}}},
    {152, kPortrait, kChoosePinFields},
    {153, kLandscape, kChoosePinFields},
    {156, kPortrait, {{1058, Kind::CheckBox}}},
};

TEST(DialogTemplate, EveryTemplateTheScreensUseFitsItsScreenWithTheFieldsTheyRead)
{
    // The canvas is only used to measure text, so its size does not matter.
    Canvas canvas(64, 64);
    const Font font;
    const int lineHeight = canvas.metrics(font).height;
    for (const TemplateCase& c : kTemplates) {
        SCOPED_TRACE("template " + std::to_string(c.id) + ", " + c.screen.name);
        const DialogTemplate dialog = resourceTemplate(c.id);
        EXPECT_EQ(dialog.id, c.id);
        EXPECT_LE(dialog.width, c.screen.width);
        // For a portrait template this allows a height of at most 320 - 22 = 298.
        EXPECT_LE(dialog.height, c.screen.height - kSoftKeyBarHeight);

        for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
            const DialogControl& a = dialog.controls[i];
            SCOPED_TRACE("control " + std::to_string(i));
            EXPECT_FALSE(a.rect.empty());
            EXPECT_TRUE(a.rect.left >= 0 && a.rect.top >= 0 && a.rect.right <= dialog.width &&
                        a.rect.bottom <= dialog.height);
            // Each pair of controls is compared once.
            for (std::size_t j = i + 1; j < dialog.controls.size(); ++j)
                EXPECT_FALSE(overlaps(a.rect, dialog.controls[j].rect)) << "overlaps control " << j;

            // Texts are measured with the real face, so a label cut off by its rectangle shows here.
            if (a.kind == Kind::Static) {
                // Starts with zero height and the control's width; with kCalcRect, drawText fills
                // in the size the word-wrapped text needs instead of drawing it.
                Rect needed{0, 0, a.rect.width(), 0};
                canvas.drawText(a.text, needed,
                                platform::text::kWordBreak | platform::text::kNoPrefix |
                                    platform::text::kCalcRect,
                                {}, font);
                EXPECT_LE(needed.height(), a.rect.height()) << a.text;
                EXPECT_LE(needed.width(), a.rect.width()) << a.text;
            }
            if (a.kind == Kind::CheckBox) {
                // Beside the label: the box, the focus ring and the gaps between them.
                EXPECT_LE(canvas.textWidth(a.text, font) + 25, a.rect.width()) << a.text;
            }
            if (a.kind != Kind::Static) {
                EXPECT_GE(a.rect.height(), lineHeight + 6) << "a field holds a line inside its ring";
            }
            // Each list row is lineHeight + 2 high. With a 15-pixel line, the field's bottom plus
            // 36 must stay within the dialog height.
            if (a.kind == Kind::DropDown) {
                // The gender list's two rows open below the field and stay on the dialog.
                EXPECT_LE(a.rect.bottom + 2 * (lineHeight + 2) + 2, dialog.height);
            }
        }

        // Opening the template as a Dialog confirms that the screens can address each field by its
        // id.
        const Dialog opened(dialog);
        for (const auto& [id, kind] : c.fields) {
            const auto found = std::find_if(dialog.controls.begin(), dialog.controls.end(),
                                            [id = id](const DialogControl& d) { return d.id == id; });
            ASSERT_NE(found, dialog.controls.end()) << "no control " << id;
            EXPECT_EQ(found->kind, kind) << "control " << id;
            EXPECT_TRUE(opened.hasItem(id));
        }
    }
}

TEST(DialogTemplate, ReadsRectanglesDefaultsAndLimits)
{
    TempFolder folder;
    std::filesystem::create_directory(folder.path() / "dialogs");
    // A rect is given as left, top, width and height; text is UTF-8 and may hold a newline.
    folder.write("dialogs/7.json", R"({"id": 7, "width": 100, "height": 50, "controls": [
        {"kind": "static", "rect": [1, 2, 30, 15], "text": "Two\nlines"},
        {"kind": "edit", "id": 5, "rect": [40, 2, 60, 21], "maxLength": 63, "text": "Zoë"},
        {"kind": "password", "id": 6, "rect": [0, 29, 100, 21]}]})");

    const std::optional<DialogTemplate> loaded = DialogTemplate::load(folder.path().string(), 7);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->width, 100);
    EXPECT_EQ(loaded->height, 50);
    ASSERT_EQ(loaded->controls.size(), 3u);
    EXPECT_EQ(loaded->controls[0].kind, Kind::Static);
    // A static without an id gets -1.
    EXPECT_EQ(loaded->controls[0].id, -1);
    // [1, 2, 30, 15] becomes right 1 + 30 = 31 and bottom 2 + 15 = 17.
    EXPECT_EQ(loaded->controls[0].rect, (Rect{1, 2, 31, 17}));
    EXPECT_EQ(loaded->controls[0].text, "Two\nlines");
    EXPECT_EQ(loaded->controls[1].maxLength, 63);
    EXPECT_EQ(loaded->controls[2].kind, Kind::Password);
    EXPECT_EQ(loaded->controls[2].maxLength, 1023);
    // Its bottom of 29 + 21 = 50 meets the dialog's lower edge, which is allowed.
    EXPECT_EQ(loaded->controls[2].rect, (Rect{0, 29, 100, 50}));

    const Dialog dialog(*loaded);
    EXPECT_EQ(dialog.itemText(5), "Zoë");
    EXPECT_FALSE(dialog.hasItem(-1)) << "statics without an id cannot be addressed";
}

TEST(DialogTemplate, BadFilesAreRefusedWithTheReasonLogged)
{
    struct Case
    {
        const char* label;
        std::string json; // empty: no file at all
        const char* logged;
    };
    // Valid top-level members and one valid edit; each case breaks one thing in them.
    const std::string good = R"("id": 8, "width": 100, "height": 50)";
    const std::string edit = R"({"kind": "edit", "id": 5, "rect": [0, 0, 50, 21]})";
    // Each case's text must appear in the logged reason. For example, [60, 0, 50, 21] reaches 60 +
    // 50 = 110, past the width of 100. The 70000 trailing spaces are valid JSON, yet they make the
    // file too large.
    const std::vector<Case> cases = {
        {"missing file", "", "no template 8"},
        {"not JSON", "dialog 8", "not valid JSON"},
        {"text after the object", "{" + good + R"(, "controls": [)" + edit + "]} x", "not valid JSON"},
        {"a comment", "// 8\n{" + good + R"(, "controls": [)" + edit + "]}", "not valid JSON"},
        {"a member twice", "{" + good + R"(, "width": 90, "controls": [)" + edit + "]}", "not valid JSON"},
        {"a list at the top", "[]", "top level"},
        {"another template's id", R"({"id": 9, "width": 100, "height": 50, "controls": [)" + edit + "]}",
         "does not match"},
        {"no width", R"({"id": 8, "height": 50, "controls": [)" + edit + "]}", "\"width\""},
        {"zero height", R"({"id": 8, "width": 100, "height": 0, "controls": [)" + edit + "]}", "\"height\""},
        {"no controls", "{" + good + "}", "\"controls\""},
        {"empty controls", "{" + good + R"(, "controls": []})", "\"controls\""},
        {"misspelt member", "{" + good + R"(, "colour": 1, "controls": [)" + edit + "]}",
         "unknown member \"colour\""},
        {"unknown kind", "{" + good + R"(, "controls": [{"kind": "button", "id": 5, "rect": [0, 0, 5, 5]}]})",
         "control 0: \"kind\""},
        {"edit without id", "{" + good + R"(, "controls": [{"kind": "edit", "rect": [0, 0, 5, 5]}]})",
         "control 0: needs an \"id\""},
        {"rect past the right edge",
         "{" + good + R"(, "controls": [{"kind": "edit", "id": 5, "rect": [60, 0, 50, 21]}]})",
         "does not lie inside the 100 x 50 dialog"},
        {"negative top",
         "{" + good + R"(, "controls": [{"kind": "edit", "id": 5, "rect": [0, -1, 50, 21]}]})",
         "does not lie inside"},
        {"three numbers", "{" + good + R"(, "controls": [{"kind": "edit", "id": 5, "rect": [0, 0, 50]}]})",
         "\"rect\" must be"},
        {"id used twice", "{" + good + R"(, "controls": [)" + edit + "," + edit + "]}",
         "control 1: id 5 is used twice"},
        {"limit on a static",
         "{" + good + R"(, "controls": [{"kind": "static", "rect": [0, 0, 5, 5], "maxLength": 3}]})",
         "belongs to edits only"},
        {"zero limit",
         "{" + good + R"(, "controls": [{"kind": "edit", "id": 5, "rect": [0, 0, 5, 5], "maxLength": 0}]})",
         "\"maxLength\""},
        {"text that is a number",
         "{" + good + R"(, "controls": [{"kind": "static", "rect": [0, 0, 5, 5], "text": 12}]})",
         "\"text\" must be a string"},
        {"far too large", "{" + good + R"(, "controls": [)" + edit + "]}" + std::string(70000, ' '),
         "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh folder each time, so the missing-file case finds no 8.json left by another case.
        TempFolder folder;
        std::filesystem::create_directory(folder.path() / "dialogs");
        if (!c.json.empty())
            folder.write("dialogs/8.json", c.json);
        const std::string log = folder.file("log");
        // Logging is on only around the load, so the file holds that load's reason and nothing
        // else.
        ASSERT_TRUE(setLogDestination(log));
        const std::optional<DialogTemplate> loaded = DialogTemplate::load(folder.path().string(), 8);
        setLogDestination("");
        EXPECT_FALSE(loaded);
        const std::string logged = TempFolder::read(log);
        // Every refusal names the loader, the file and the reason.
        EXPECT_NE(logged.find("DialogTemplate::load:"), std::string::npos) << logged;
        EXPECT_NE(logged.find("8.json"), std::string::npos) << logged;
        EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    }
}

TEST(DialogTemplate, ClosingWithMinusOneIsNoTemplateAndNoComplaint)
{
    TempFolder folder;
    const std::string log = folder.file("log");
    ASSERT_TRUE(setLogDestination(log));
    // An id of -1 loads nothing and writes nothing to the log.
    EXPECT_FALSE(DialogTemplate::load(buildResourceDir(), -1));
    setLogDestination("");
    EXPECT_EQ(TempFolder::read(log), "");
}

// --- Text -------------------------------------------------------------------------------------------

TEST(Dialog, TypedUtf8ReadsBackExactly)
{
    Dialog dialog = singleEdit();
    ASSERT_EQ(dialog.focusedItem(), 10);
    EXPECT_TRUE(dialog.wantsTextInput());
    // ë takes two bytes in UTF-8, 東 and ✓ take three and 🎵 takes four, so any byte-wise slip would
    // show.
    for (const char* piece : {"Zo", "ë ", "東京 ", "✓", "🎵"})
        dialog.handleTextInput(piece);
    EXPECT_EQ(dialog.itemText(10), "Zoë 東京 ✓🎵");

    // Drawing measures and scrolls the text; it must not change it.
    Canvas canvas(240, 60);
    dialog.draw(canvas, Font{});
    EXPECT_EQ(dialog.itemText(10), "Zoë 東京 ✓🎵");

    // setItemText replaces the whole text.
    dialog.setItemText(10, "Ünïcödé ✓");
    EXPECT_EQ(dialog.itemText(10), "Ünïcödé ✓");
}

TEST(Dialog, BackspaceDeleteAndArrowsWorkOnWholeCodePoints)
{
    Dialog dialog = singleEdit();
    // One character of each UTF-8 length, so the caret and erasing must step over 1 to 4 bytes at
    // once.
    for (const char* character : {"a", "ë", "東", "✓", "🎵"}) {
        SCOPED_TRACE(character);
        dialog.setItemText(10, std::string("x") + character);
        // setItemText leaves the caret at the end, so Backspace takes the added character.
        EXPECT_TRUE(press(dialog, VK_BACK).down);
        EXPECT_EQ(dialog.itemText(10), "x");

        dialog.setItemText(10, std::string(character) + "x");
        // Two Lefts from the end of the two-character text land before the character, which Delete
        // then removes.
        pressTimes(dialog, VK_LEFT, 2);
        press(dialog, VK_DELETE);
        EXPECT_EQ(dialog.itemText(10), "x");

        dialog.setItemText(10, std::string("a") + character + "b");
        // From the end, two Lefts stop between a and the character. After '-' is inserted, Right
        // steps over the whole character before '+' goes in.
        pressTimes(dialog, VK_LEFT, 2);
        dialog.handleTextInput("-");
        EXPECT_EQ(dialog.itemText(10), std::string("a-") + character + "b");
        press(dialog, VK_RIGHT);
        dialog.handleTextInput("+");
        EXPECT_EQ(dialog.itemText(10), std::string("a-") + character + "+b");
    }

    dialog.setItemText(10, "ab");
    // Five steps on two characters stop at each end, where Backspace and Delete have nothing to
    // erase.
    pressTimes(dialog, VK_LEFT, 5);
    press(dialog, VK_BACK);
    pressTimes(dialog, VK_RIGHT, 5);
    press(dialog, VK_DELETE);
    EXPECT_EQ(dialog.itemText(10), "ab") << "nothing is erased past either end";
}

TEST(Dialog, ShiftArrowsSelectAndTypingReplacesTheSelection)
{
    Dialog dialog = singleEdit();
    dialog.setItemText(10, "hello");
    // Modifiers travel in the data value. Two Shift+Lefts from the end of hello select lo.
    pressTimes(dialog, VK_LEFT, 2, kShiftKeyBit);
    dialog.handleTextInput("p!");
    EXPECT_EQ(dialog.itemText(10), "help!");

    // Without Shift, Left leaves a selection at its start; Backspace then erases one character.
    pressTimes(dialog, VK_LEFT, 3, kShiftKeyBit);
    // After typing, the caret follows the ! of help!, so the three Shift+Lefts select lp!. This
    // Left drops the caret before l, and Backspace takes e.
    press(dialog, VK_LEFT);
    press(dialog, VK_BACK);
    EXPECT_EQ(dialog.itemText(10), "hlp!");

    // The caret now follows h, so two Shift+Rights select lp.
    pressTimes(dialog, VK_RIGHT, 2, kShiftKeyBit);
    press(dialog, VK_DELETE);
    EXPECT_EQ(dialog.itemText(10), "h!");

    // Ctrl+A selects all the text, which the next input replaces.
    press(dialog, 'A', kControlKeyBit);
    dialog.handleTextInput("東");
    EXPECT_EQ(dialog.itemText(10), "東");
}

TEST(Dialog, MaxLengthCountsCodePointsForTypingAndPasting)
{
    Dialog dialog = singleEdit(5);
    // Six characters against a limit of five: the sixth is dropped, and a later x finds no room.
    dialog.handleTextInput("東京東京東京");
    EXPECT_EQ(dialog.itemText(10), "東京東京東");
    dialog.handleTextInput("x");
    EXPECT_EQ(dialog.itemText(10), "東京東京東");

    // A selection makes room for as many characters as it held.
    pressTimes(dialog, VK_LEFT, 2, kShiftKeyBit);
    // The caret was at the end, so the two Shift+Lefts selected the final 京東. That frees room for
    // two characters, so only ab of abc fits.
    dialog.paste("abc");
    EXPECT_EQ(dialog.itemText(10), "東京東ab");
}

TEST(Dialog, PasteTakesTheFirstLineWithoutControlCharacters)
{
    Dialog dialog = singleEdit();
    dialog.setItemText(10, "ab");
    press(dialog, VK_LEFT);
    // The tab is dropped and the text stops at the line break, so XY goes in between a and b.
    dialog.paste("X\tY\r\nsecond line");
    EXPECT_EQ(dialog.itemText(10), "aXYb");

    std::string clipboard = "Zoë";
    // Ctrl+V reads through this hook, which here returns the local string.
    dialog.setClipboardReader([&] { return clipboard; });
    const Pressed pressed = press(dialog, 'V', kControlKeyBit);
    EXPECT_TRUE(pressed.down && pressed.up);
    EXPECT_EQ(dialog.itemText(10), "aXYZoëb");

    press(dialog, 'V');
    EXPECT_EQ(dialog.itemText(10), "aXYZoëb")
        << "V without Ctrl is a typed letter, whose text comes separately";
}

TEST(Dialog, PasswordFieldsReturnTheRealText)
{
    Dialog dialog(makeTemplate(200, 40, {control(Kind::Password, 20, {10, 10, 190, 31})}));
    dialog.handleTextInput("s3cret ✓");
    // Backspace removes the three-byte ✓ whole from the real text.
    press(dialog, VK_BACK);
    EXPECT_EQ(dialog.itemText(20), "s3cret ");
}

// --- Keys -------------------------------------------------------------------------------------------

TEST(Dialog, TabAndShiftTabCycleThroughTheFieldsInTemplateOrder)
{
    Dialog dialog(resourceTemplate(140));
    // The fields of template 140, in the order they appear in it.
    const std::vector<int> order = {1008, 1025, 1010, 1049, 1057, 1056};
    EXPECT_EQ(dialog.focusedItem(), order[0]);
    // The last Tab wraps from 1056 back to 1008 through i % size.
    for (std::size_t i = 1; i <= order.size(); ++i) {
        const Pressed pressed = press(dialog, VK_TAB);
        EXPECT_TRUE(pressed.down && pressed.up);
        EXPECT_EQ(dialog.focusedItem(), order[i % order.size()]);
    }
    // Shift+Tab from 1008 wraps to 1056 and then walks back down the list to 1008.
    for (std::size_t i = order.size(); i > 0; --i) {
        press(dialog, VK_TAB, kShiftKeyBit);
        EXPECT_EQ(dialog.focusedItem(), order[i - 1]);
    }

    dialog.focus(1057);
    EXPECT_EQ(dialog.focusedItem(), 1057);
    dialog.focus(4242);
    EXPECT_EQ(dialog.focusedItem(), 1057) << "an unknown id leaves the focus alone";

    // With no focusable control, the focused id is 0 and Tab is left to the screen.
    Dialog textOnly(makeTemplate(100, 40, {control(Kind::Static, -1, {0, 0, 100, 40}, "Only text")}));
    EXPECT_EQ(textOnly.focusedItem(), 0);
    EXPECT_FALSE(press(textOnly, VK_TAB).down);
}

TEST(Dialog, SoftKeysBackAndEnterReachTheScreenWhateverHasTheFocus)
{
    // consumed tells whether the dialog keeps both messages. In an edit, only keys that type text
    // are kept; F1, F2, Escape, Enter, Up and a Down flagged as a volume key go to the screen. A
    // check box keeps none of its listed keys, not even Q.
    struct Case
    {
        const char* label;
        int focus;
        std::uintptr_t key;
        std::intptr_t data;
        bool consumed;
    };
    // 1008 edit, 1049 drop-down (closed) in template 140; 1058 check box in 156.
    const std::vector<Case> cases = {
        {"F1 in an edit", 1008, VK_F1, 0, false},
        {"F2 in an edit", 1008, VK_F2, 0, false},
        {"Escape in an edit", 1008, VK_ESCAPE, 0, false},
        {"Enter in an edit", 1008, VK_RETURN, 0, false},
        {"Up in an edit", 1008, VK_UP, 0, false},
        {"volume in an edit", 1008, VK_DOWN, kVolumeKeyBit, false},
        {"a digit in an edit", 1008, '5', 0, true},
        {"Q in an edit", 1008, VK_Q_KEY, 0, true},
        {"Space in an edit", 1008, VK_SPACE, 0, true},
        {"F1 on a drop-down", 1049, VK_F1, 0, false},
        {"F2 on a drop-down", 1049, VK_F2, 0, false},
        {"Escape on a drop-down", 1049, VK_ESCAPE, 0, false},
        {"Down on a drop-down", 1049, VK_DOWN, 0, true},
        {"Enter on a closed drop-down", 1049, VK_RETURN, 0, false},
        {"F1 on a check box", 1058, VK_F1, 0, false},
        {"F2 on a check box", 1058, VK_F2, 0, false},
        {"Escape on a check box", 1058, VK_ESCAPE, 0, false},
        {"Enter on a check box", 1058, VK_RETURN, 0, false},
        {"Q on a check box", 1058, VK_Q_KEY, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Template 156 holds the check box; template 140 holds the other fields.
        Dialog dialog(resourceTemplate(c.focus == 1058 ? 156 : 140));
        // The drop-down is given items, as a screen would give them.
        dialog.setListItems(1049, {"Male", "Female"});
        dialog.focus(c.focus);
        const Pressed pressed = press(dialog, c.key, c.data);
        EXPECT_EQ(pressed.down, c.consumed);
        EXPECT_EQ(pressed.up, c.consumed);
        EXPECT_FALSE(dialog.handleKey(WM_LBUTTONDOWN, c.key, 0)) << "only key messages are the dialog's";
    }
}

TEST(Dialog, KeyAdapterTurningLeftIntoBackDeletesOneCharacter)
{
    Dialog dialog(resourceTemplate(149));
    dialog.setItemText(1042, "Jazz ✓");
    std::vector<std::tuple<int, std::uint32_t, std::uintptr_t>> seen;
    // The adapter receives each message with the focused id and the original key, and returns the
    // key the dialog acts on.
    dialog.setKeyAdapter([&](int id, std::uint32_t message, std::uintptr_t key) {
        seen.emplace_back(id, message, key);
        return key == VK_LEFT || key == VK_ESCAPE ? VK_BACK : key;
    });

    // Left, turned into Back, erases the ✓ as one character.
    const Pressed left = press(dialog, VK_LEFT);
    EXPECT_TRUE(left.down && left.up);
    EXPECT_EQ(dialog.itemText(1042), "Jazz ");
    const Pressed escape = press(dialog, VK_ESCAPE);
    EXPECT_TRUE(escape.down && escape.up) << "a Back made from Escape is the edit's, not the screen's";
    EXPECT_EQ(dialog.itemText(1042), "Jazz");

    // Keys are recorded as pressed, not as adapted.
    const std::vector<std::tuple<int, std::uint32_t, std::uintptr_t>> expected = {
        {1042, WM_KEYDOWN, VK_LEFT},
        {1042, WM_KEYUP, VK_LEFT},
        {1042, WM_KEYDOWN, VK_ESCAPE},
        {1042, WM_KEYUP, VK_ESCAPE},
    };
    EXPECT_EQ(seen, expected);

    // The soft keys pass through the adapter untouched and still reach the screen.
    EXPECT_FALSE(press(dialog, VK_F1).up);
}

TEST(Dialog, CheckBoxTogglesWithSpaceAndAClick)
{
    Dialog dialog(resourceTemplate(156));
    ASSERT_EQ(dialog.focusedItem(), 1058);
    // A check box takes no typed text.
    EXPECT_FALSE(dialog.wantsTextInput());
    const Pressed space = press(dialog, VK_SPACE);
    EXPECT_TRUE(space.down && space.up);
    EXPECT_TRUE(dialog.isChecked(1058));
    press(dialog, VK_SPACE);
    EXPECT_FALSE(dialog.isChecked(1058));

    // Mouse positions are canvas coordinates, so after moveTo a click must add the dialog's
    // origin.
    dialog.moveTo(8, 273);
    const Rect box = dialog.rect();
    EXPECT_EQ(box.left, 8);
    EXPECT_EQ(box.top, 273);
    // (10, 12) into the dialog lies on the check box, and the press with its release toggles the
    // box on again.
    EXPECT_TRUE(dialog.handleMouseDown(box.left + 10, box.top + 12));
    EXPECT_TRUE(dialog.handleMouseUp(box.left + 10, box.top + 12));
    EXPECT_TRUE(dialog.isChecked(1058));

    EXPECT_FALSE(dialog.handleMouseDown(10, 12)) << "where the dialog was before it moved";
    // Two pixels above the dialog is outside it; neither missed click changes the box.
    EXPECT_FALSE(dialog.handleMouseDown(box.left + 10, box.top - 2));
    EXPECT_TRUE(dialog.isChecked(1058));

    dialog.setChecked(1058, false);
    EXPECT_FALSE(dialog.isChecked(1058));
}

TEST(Dialog, DropDownOpensPicksAndClosesWithKeys)
{
    Dialog dialog(resourceTemplate(140));
    dialog.setListItems(1049, {"Male", "Female"});
    // New items start with nothing chosen.
    EXPECT_EQ(dialog.selectedIndex(1049), -1);
    EXPECT_EQ(dialog.itemText(1049), "");
    dialog.selectIndex(1049, 0);
    dialog.focus(1049);

    // Closed: the arrows step through the items and stop at the ends.
    pressTimes(dialog, VK_DOWN, 3);
    // Three Downs from item 0 stop at the last item, item 1.
    EXPECT_EQ(dialog.itemText(1049), "Female");
    press(dialog, VK_UP);
    EXPECT_EQ(dialog.selectedIndex(1049), 0);

    // Space opens; while open every key is the list's and the choice waits for Enter.
    EXPECT_TRUE(press(dialog, VK_SPACE).up);
    EXPECT_FALSE(dialog.wantsTextInput());
    // Down only moves the highlight; the choice stays 0.
    press(dialog, VK_DOWN);
    EXPECT_EQ(dialog.selectedIndex(1049), 0);
    EXPECT_TRUE(press(dialog, VK_F1).down) << "F1 closes the open list without a choice";
    EXPECT_EQ(dialog.selectedIndex(1049), 0);

    // Alt+Down also opens the list; Down then highlights Female, and Enter picks it.
    press(dialog, VK_DOWN, kAltKeyBit);
    press(dialog, VK_DOWN);
    const Pressed pick = press(dialog, VK_RETURN);
    EXPECT_TRUE(pick.down && pick.up);
    EXPECT_EQ(dialog.itemText(1049), "Female");

    // Escape closes the list and is consumed, down and up, though the list is shut by the key-up.
    press(dialog, VK_UP);
    // Up, with the list closed, set the choice back to 0. Alt+Down then opens the list, and Down
    // highlights Female.
    press(dialog, VK_DOWN, kAltKeyBit);
    press(dialog, VK_DOWN);
    const Pressed escape = press(dialog, VK_ESCAPE);
    EXPECT_TRUE(escape.down && escape.up);
    EXPECT_EQ(dialog.selectedIndex(1049), 0);
    EXPECT_FALSE(press(dialog, VK_ESCAPE).up) << "with the list closed, Escape is the screen's again";

    // Tab picks what is highlighted and moves on.
    press(dialog, VK_SPACE);
    // Space opened the list. Down highlights item 1, and Tab commits it while moving the focus to
    // the next field, 1057.
    press(dialog, VK_DOWN);
    press(dialog, VK_TAB);
    EXPECT_EQ(dialog.selectedIndex(1049), 1);
    EXPECT_EQ(dialog.focusedItem(), 1057);

    // Setting text that matches an item chooses that item.
    dialog.setItemText(1049, "Male");
    EXPECT_EQ(dialog.selectedIndex(1049), 0);
    // An index past the end clears the choice.
    dialog.selectIndex(1049, 7);
    EXPECT_EQ(dialog.selectedIndex(1049), -1);

    dialog.focus(1049);
    dialog.setListItems(1049, {});
    EXPECT_FALSE(press(dialog, VK_SPACE).down) << "an empty list does not open";
}

TEST(Dialog, DropDownOpensAndPicksWithClicks)
{
    const DialogTemplate account = resourceTemplate(155);
    const auto found = std::find_if(account.controls.begin(), account.controls.end(),
                                    [](const DialogControl& c) { return c.id == 1049; });
    ASSERT_NE(found, account.controls.end());
    const Rect field = found->rect;
    Dialog dialog(account);
    dialog.setListItems(1049, {"Male", "Female"});
    dialog.selectIndex(1049, 0);
    // Reports whether the press was the dialog's; the release follows in every case.
    const auto click = [&](int x, int y) {
        const bool inside = dialog.handleMouseDown(x, y);
        dialog.handleMouseUp(x, y);
        return inside;
    };
    const int x = field.left + 10;
    const int onField = field.top + 5;

    EXPECT_TRUE(click(x, onField));
    EXPECT_EQ(dialog.focusedItem(), 1049);
    // Rows are one 15-pixel line and 2 pixels high, below the field: the second is Female.
    EXPECT_TRUE(click(x, field.bottom + 1 + 17 + 8));
    // The click at field.bottom + 1 + 17 + 8 lands 8 pixels into the second row, so Female is
    // chosen.
    EXPECT_EQ(dialog.itemText(1049), "Female");
    EXPECT_FALSE(press(dialog, VK_ESCAPE).down) << "picking closed the list";

    // A second click on the field closes the list again.
    click(x, onField);
    // The first click opens the list, and this one closes it.
    click(x, onField);
    EXPECT_FALSE(press(dialog, VK_ESCAPE).down);

    // A click anywhere else closes it without a choice; outside the dialog the click is the screen's.
    click(x, onField);
    // Up in the open list moves the highlight to Male, which the click elsewhere must not choose.
    press(dialog, VK_UP);
    EXPECT_TRUE(click(2, 2));
    EXPECT_EQ(dialog.itemText(1049), "Female");
    EXPECT_EQ(dialog.focusedItem(), 1049);
    EXPECT_FALSE(press(dialog, VK_ESCAPE).down);
    click(x, onField);
    // A click outside the dialog is refused but still closes the list, as the next Escape shows.
    EXPECT_FALSE(click(400, 300));
    EXPECT_FALSE(press(dialog, VK_ESCAPE).down);
}

// --- Mouse ------------------------------------------------------------------------------------------

TEST(Dialog, AClickFocusesAFieldAndPlacesTheCaretWhereTheFieldWasDrawn)
{
    // An edit 100 pixels wide beside a check box that has the focus at first.
    Dialog dialog(makeTemplate(
        200, 60,
        {control(Kind::CheckBox, 1, {0, 0, 200, 21}, "Box"), control(Kind::Edit, 2, {10, 30, 110, 51})}));
    Canvas canvas(200, 60);
    const Font font;
    ASSERT_EQ(dialog.focusedItem(), 1);

    dialog.setItemText(2, "short");
    // A click places the caret from where the edit was last drawn, so each click here follows a
    // draw.
    dialog.draw(canvas, font);
    // x = 13 is three pixels inside the edit's left edge at 10, which puts the caret before the
    // first character.
    EXPECT_TRUE(dialog.handleMouseDown(13, 40));
    EXPECT_TRUE(dialog.handleMouseUp(13, 40));
    EXPECT_EQ(dialog.focusedItem(), 2);
    EXPECT_TRUE(dialog.wantsTextInput());
    dialog.handleTextInput("|");
    EXPECT_EQ(dialog.itemText(2), "|short");

    // A press at the start and a release past the end select everything in between.
    dialog.draw(canvas, font);
    dialog.handleMouseDown(13, 40);
    // The release at 105 is near the edge at 110 and past the end of the short text.
    dialog.handleMouseUp(105, 40);
    dialog.handleTextInput("X");
    EXPECT_EQ(dialog.itemText(2), "X");

    // Text wider than the field scrolls to keep the caret (at the end) in view, so the field's left
    // edge no longer shows the first character.
    const std::string longText = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Drawing scrolls the long text so the caret at its end shows. A click at the left edge then
    // lands some characters in, not at the start.
    dialog.setItemText(2, longText);
    dialog.draw(canvas, font);
    dialog.handleMouseDown(13, 40);
    dialog.handleMouseUp(13, 40);
    dialog.handleTextInput("|");
    const std::size_t at = dialog.itemText(2).find('|');
    EXPECT_GT(at, 5u);
    EXPECT_LT(at, longText.size());
}

// --- Drawing ----------------------------------------------------------------------------------------

int darkPixels(const Canvas& canvas, const Rect& rect)
{
    // Counts pixels whose lowest byte is below 0x40. The background and the white fields, with low
    // bytes 0x99 and 0xFF, are never counted.
    int count = 0;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            count += (canvas.pixel(x, y) & 0xFF) < 0x40;
    return count;
}

TEST(DialogDrawing, FocusRingWhiteFieldsAndTheOpenListOnTop)
{
    // Placed at (20, 30) on a larger canvas, as a screen centres a dialog.
    Dialog dialog(makeTemplate(200, 120,
                               {control(Kind::Edit, 1, {10, 10, 110, 31}),
                                control(Kind::CheckBox, 2, {10, 40, 160, 61}, "Tick"),
                                control(Kind::DropDown, 3, {10, 70, 110, 91}),
                                control(Kind::Static, -1, {10, 95, 190, 110}, "Below")}));
    dialog.setListItems(3, {"Male", "Female"});
    dialog.selectIndex(3, 1);
    // The 200 x 120 dialog then covers x 20 to 219 and y 30 to 149 of the canvas.
    dialog.moveTo(20, 30);
    Canvas canvas(260, 200);
    canvas.fillRect({0, 0, 260, 200}, Color{0, 0, 0});
    const Font font;
    dialog.draw(canvas, font);

    EXPECT_EQ(canvas.pixel(20, 30), kBlue) << "dialog background";
    EXPECT_EQ(canvas.pixel(219, 149), kBlue);
    EXPECT_EQ(canvas.pixel(220, 150), 0u) << "nothing outside the dialog";
    // The edit's left edge sits at 10 + 20 = 30, and y 50 lies within its rows 40 to 60; the ring
    // is at least two pixels wide.
    EXPECT_EQ(canvas.pixel(30, 50), kOrange) << "focus ring on the edit's edge";
    EXPECT_EQ(canvas.pixel(31, 50), kOrange);
    // x 120 is 100 pixels into the dialog, inside the edit that spans 10 to 110.
    EXPECT_EQ(canvas.pixel(120, 50), kWhite) << "empty field is white";
    EXPECT_NE(canvas.pixel(30, 110), kOrange) << "the unfocused drop-down has a plain border";
    EXPECT_EQ(canvas.pixel(110, 110), kWhite) << "between the choice and the arrow";

    // The check box's template rectangle {10, 40, 160, 61} moved by (20, 30).
    const Rect checkBox{30, 70, 180, 91};
    // Dark pixels inside the box before the tick is drawn.
    const int unticked =
        darkPixels(canvas, {checkBox.left + 4, checkBox.top + 4, checkBox.left + 19, checkBox.bottom - 4});
    dialog.setChecked(2, true);
    dialog.focus(2);
    dialog.draw(canvas, font);
    EXPECT_GT(
        darkPixels(canvas, {checkBox.left + 4, checkBox.top + 4, checkBox.left + 19, checkBox.bottom - 4}),
        unticked + 5)
        << "a tick in the box";
    EXPECT_EQ(canvas.pixel(checkBox.left, checkBox.top + 10), kOrange) << "the ring moved to the check box";
    EXPECT_NE(canvas.pixel(30, 50), kOrange);

    // The open list covers the static below the drop-down; its unchosen first row is white.
    const int belowX = 20 + 100;
    const int belowY = 30 + 100;
    EXPECT_EQ(canvas.pixel(belowX, belowY), kBlue);
    dialog.focus(3);
    press(dialog, VK_SPACE);
    dialog.draw(canvas, font);
    // Rows start one pixel below the drop-down's canvas bottom at 121 and are 17 high. So y 130
    // falls in the first row, and y 147 falls in the second, the chosen Female.
    EXPECT_EQ(canvas.pixel(belowX, belowY), kWhite);
    EXPECT_EQ(canvas.pixel(belowX, belowY + 17), kOrange)
        << "the chosen row is highlighted in the focus colour";
}

TEST(DialogDrawing, PasswordFieldsShowOneBulletPerCharacter)
{
    // The same text shown in a password field and in an edit; focus on the check box keeps carets out.
    Dialog dialog(makeTemplate(220, 80,
                               {control(Kind::CheckBox, 1, {0, 0, 220, 21}, "Box"),
                                control(Kind::Password, 2, {10, 25, 210, 46}),
                                control(Kind::Edit, 3, {10, 50, 210, 71})}));
    Canvas canvas(220, 80);
    const Font font;
    // Each field's inside, two pixels in from its rectangle.
    const Rect password{12, 27, 208, 44};
    const Rect edit{12, 52, 208, 69};
    const auto pixels = [&](const Rect& rect) {
        std::vector<std::uint32_t> out;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                out.push_back(canvas.pixel(x, y));
        return out;
    };

    dialog.draw(canvas, font);
    const std::vector<std::uint32_t> empty = pixels(password);
    // Narrow letters now, and wide letters of the same count next.
    dialog.setItemText(2, "iiii");
    dialog.setItemText(3, "iiii");
    dialog.draw(canvas, font);
    const std::vector<std::uint32_t> narrow = pixels(password);
    const std::vector<std::uint32_t> narrowEdit = pixels(edit);
    dialog.setItemText(2, "WWWW");
    dialog.setItemText(3, "WWWW");
    dialog.draw(canvas, font);

    EXPECT_NE(narrow, empty) << "something is shown for each character";
    EXPECT_EQ(pixels(password), narrow) << "the shown characters do not depend on the text";
    EXPECT_NE(pixels(edit), narrowEdit) << "while an edit shows the text itself";
    dialog.setItemText(2, "iii");
    dialog.draw(canvas, font);
    EXPECT_NE(pixels(password), narrow) << "one bullet fewer";
    EXPECT_EQ(dialog.itemText(2), "iii");
}

} // namespace
