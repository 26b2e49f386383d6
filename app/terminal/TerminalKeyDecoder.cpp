#include "app/terminal/TerminalKeyDecoder.h"

namespace {

constexpr unsigned char kEscape = 0x1B;

} // namespace

int TerminalKeyDecoder::feed(unsigned char byte)
{
    switch (m_state) {
    case State::Plain:
        if (byte == kEscape)
            m_state = State::Escape;
        return byte;
    case State::Escape:
        if (byte == '[' || byte == 'O') {
            m_state = State::Sequence;
            return kNone;
        }
        // Esc and another key (Alt with it, or two presses): the key counts on its own.
        m_state = byte == kEscape ? State::Escape : State::Plain;
        return byte;
    case State::Sequence:
        // Parameter and intermediate bytes come first; a final byte ends the sequence.
        if (byte >= 0x20 && byte <= 0x3F)
            return kNone;
        m_state = State::Plain;
        if (byte == 'A')
            return kKeyUp;
        if (byte == 'B')
            return kKeyDown;
        if (byte >= 0x40 && byte <= 0x7E)
            return kNone;
        return feed(byte);
    }
    return kNone;
}
