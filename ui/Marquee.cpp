/*
 * Drives the scrolling line as a four-phase state machine. start arms it from off into the first
 * pause. Each tick counts pause ticks or advances the offset, and says whether the rectangle needs
 * repainting. draw paints the text shifted left by the offset and clipped to the rectangle. stop
 * returns it to off, which a running marquee needs before start will take new text.
 */
#include "ui/Marquee.h"

#include "ui/Screen.h"

void Marquee::start(const std::string& text, const platform::Rect& rect, int textWidth)
{
    // A running marquee ignores start, so new text or a new rectangle needs stop first.
    if (m_phase != PHASE_OFF)
        return;
    m_strText = text;
    m_rect = rect;
    m_iTextWidth = textWidth;
    m_iOffset = 0;
    m_iTicks = 0;
    m_phase = PHASE_PAUSE_BEFORE;
}

void Marquee::stop()
{
    m_phase = PHASE_OFF;
    m_iTicks = 0;
    m_iOffset = 0;
    m_rect = {-1, -1, -1, -1};
}

bool Marquee::tick()
{
    switch (m_phase) {
    case PHASE_PAUSE_BEFORE: {
        // Only the first tick of the pause repaints. With kPauseTicks 11, tick 1 returns true,
        // ticks 2 to 11 return false, and tick 11 switches to scrolling.
        const bool first = ++m_iTicks == 1;
        if (m_iTicks >= kPauseTicks) {
            m_phase = PHASE_SCROLLING;
            m_iTicks = 0;
        }
        return first;
    }
    case PHASE_SCROLLING:
        m_iOffset += kStep;
        // The tick that reaches the end shows nothing new: the last step drawn is the one before.
        if (m_iOffset >= m_iTextWidth - m_rect.width() + kEndInset) {
            m_phase = PHASE_PAUSE_AFTER;
            return false;
        }
        return true;
    case PHASE_PAUSE_AFTER:
        if (++m_iTicks < kPauseTicks)
            return false;
        // After the end pause the offset returns to 0, and this repaint shows the text's start
        // again.
        m_iTicks = 0;
        m_iOffset = 0;
        m_phase = PHASE_PAUSE_BEFORE;
        return true;
    case PHASE_OFF:
        break;
    }
    return false;
}

void Marquee::draw(platform::Canvas& canvas, const platform::Font& font) const
{
    canvas.fillRect(m_rect, Screen::kOrange);
    canvas.setClip(m_rect);
    // The band begins offset pixels left of the rectangle and is one pixel wider than the text, so
    // the left-aligned text slides left as the offset grows.
    platform::Rect band{m_rect.left - m_iOffset, m_rect.top, m_rect.left - m_iOffset + m_iTextWidth + 1,
                        m_rect.bottom};
    canvas.drawText(m_strText, band,
                    platform::text::kLeft | platform::text::kVCenter | platform::text::kSingleLine |
                        platform::text::kNoPrefix,
                    Screen::kBlack, font);
    canvas.resetClip();
}
