/*
 * Works out the screen's rectangles once, in the constructor, from the input. slide() then derives
 * one slide's inner rectangles from its slot on demand.
 */
#include "ui/PlayerLayout.h"

PlayerLayout::PlayerLayout(const Input& input) : m_input(input)
{
    const platform::Rect& client = input.client;
    m_stationBand = {client.left, client.top + input.headerHeight, client.right,
                     client.top + input.headerHeight + input.lineHeight};
    // The slide area ends above the soft-key bar and kAreaRightMargin short of the client's right
    // edge.
    m_slideArea = {client.left, input.headerHeight, client.right - kAreaRightMargin,
                   client.bottom - input.softKeyHeight};
    int right = m_slideArea.right;
    for (platform::Rect& slot : m_slots) {
        // Slots are filled right to left, frameWidth wide and kSlotGap apart, one line below the
        // area's top. With right 235 and frameWidth 115, slot 0 spans 120 to 235 and slot 1 spans
        // 0 to 115.
        slot = {right - input.frameWidth, m_slideArea.top + input.lineHeight, right, m_slideArea.bottom};
        right = slot.left - kSlotGap;
    }
}

PlayerLayout::Slide PlayerLayout::slide(int index) const
{
    const platform::Rect& slot = m_slots[static_cast<std::size_t>(index)];
    const int width = m_input.frameWidth;
    // The frame is centred in its slot both ways.
    const int x = slot.left + slot.width() / 2 - width / 2;
    const int y = slot.top + slot.height() / 2 - m_input.frameHeight / 2;
    const int margin = inset();
    const int line = m_input.playerLineHeight;

    Slide slide;
    slide.frame = {x, y, x + width, y + m_input.frameHeight};
    const int titleLines = m_input.large ? 2 : 1;
    slide.title = {x + margin, y + margin, x + width - margin, y + margin + titleLines * line};
    slide.by = {slide.title.left, slide.title.bottom, slide.title.right, slide.title.bottom + line};
    slide.on = {slide.title.left, slide.by.bottom, slide.title.right, slide.by.bottom + line};
    slide.icon = {x + width - margin - kIconWidth, y + margin, x + width - margin, y + margin + kIconHeight};
    // The art box sits at fixed offsets inside the frame for each layout, independent of the
    // inset.
    slide.art = m_input.large ? platform::Rect{x + 19, y + 104, x + 186, y + 271}
                              : platform::Rect{x + 11, y + 58, x + 104, y + 151};
    // The strip is one player line tall, kProgressGap below the frame. progressAbove mirrors it
    // the same gap above the frame.
    const int stripTop = slide.frame.bottom + kProgressGap;
    slide.progress = {slide.frame.left, stripTop, slide.frame.right, stripTop + line};
    const int aboveBottom = slide.frame.top - kProgressGap;
    slide.progressAbove = {slide.frame.left, aboveBottom - line, slide.frame.right, aboveBottom};
    return slide;
}
