#pragma once

// Turns the bytes a terminal sends into keys. A byte stands for itself, except that the up and down
// arrows (ESC [ A and ESC [ B, or ESC O A and ESC O B in the terminal's application mode) become
// kKeyUp and kKeyDown. The escape byte is passed on as soon as it comes, so that a lone Esc still
// cancels at once; the rest of any escape sequence is swallowed.
class TerminalKeyDecoder
{
public:
    static constexpr int kNone = -1;
    static constexpr int kKeyUp = 0x101;
    static constexpr int kKeyDown = 0x102;

    // The key the byte completes, or kNone.
    int feed(unsigned char byte);

private:
    enum class State
    {
        Plain,
        Escape,
        Sequence
    };
    State m_state = State::Plain;
};
