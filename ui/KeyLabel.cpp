/*
 * Maps soft-key and navigation image ids to the words they show, and draws such a word in white
 * centred on a point. Lookup is a linear scan of a small constant table. Ids not in it give null,
 * and so do picture images.
 */
#include "ui/KeyLabel.h"

#include "ui/ImageIds.h"

namespace {

struct Label
{
    int imageId;
    const char* text;
};

constexpr Label kLabels[] = {
    {IMG_KEY_BACK, "Back"},
    {IMG_KEY_CANCEL, "Cancel"},
    {IMG_KEY_MENU, "Menu"},
    {IMG_KEY_NOW_PLAYING, "Now Playing"},
    {IMG_KEY_OK, "OK"},
    {IMG_KEY_SELECT, "Select"},
    {IMG_KEY_EXIT, "Exit"},
    {IMG_KEY_YES, "Yes"},
    {IMG_KEY_NO, "No"},
    {IMG_KEY_GET_PASSWORD, "Get Password"},
    {IMG_KEY_PASSWORD_HELP, "Password Help"},
    {IMG_KEY_CREATE, "Create"},
    {IMG_KEY_RENAME, "Rename"},
    {IMG_KEY_SIGN_IN, "Sign In"},
    {IMG_KEY_RETRY, "Retry"},
    {IMG_NAV_BACK, "Back"},
    {IMG_NAV_STATIONS, "Stations"},
    {IMG_NAV_EXIT, "Exit"},
    {IMG_NAV_OK, "OK"},
    {IMG_NAV_MENU, "Menu"},
};

} // namespace

const char* KeyLabel::textOf(int imageId)
{
    // The first matching row wins. IMG_KEY_BACK and IMG_NAV_BACK both give "Back".
    for (const Label& label : kLabels) {
        if (label.imageId == imageId)
            return label.text;
    }
    return nullptr;
}

void KeyLabel::draw(platform::Canvas& canvas, const char* text, int x, int y, const platform::Font& font)
{
    const int width = canvas.textWidth(text, font);
    // The box is the text width plus 1 px on each side, split as width / 2 left of x and the rest
    // to the right, so an odd width still totals width + 2: width 31 at x 100 spans 84 to 117.
    platform::Rect rect{x - width / 2 - 1, y - font.cellHeight / 2, x + width - width / 2 + 1,
                        y - font.cellHeight / 2 + font.cellHeight};
    canvas.drawText(text, rect,
                    platform::text::kCenter | platform::text::kSingleLine | platform::text::kNoPrefix |
                        platform::text::kNoClip,
                    kColor, font);
}
