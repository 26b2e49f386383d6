#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <termios.h>
#include <thread>

namespace platform {
class MessageQueue;
}

// Reads single key presses from a terminal in raw mode on a thread of its own and posts each as
// UM_TERMINAL_KEY (wParam = the byte). Standard input that is not a terminal is never read. The
// terminal's mode is restored when the reader stops.
class TerminalInput
{
public:
    explicit TerminalInput(platform::MessageQueue& queue);
    ~TerminalInput();
    TerminalInput(const TerminalInput&) = delete;
    TerminalInput& operator=(const TerminalInput&) = delete;

    // False when standard input is not a terminal (nothing is read then).
    bool start();
    void stop();

    static bool isTerminal();

private:
    void readLoop();

    platform::MessageQueue& m_queue;
    std::thread m_reader;
    std::atomic<bool> m_bStopping{false};
    bool m_bRawMode = false;
    termios m_savedMode{};
};

// Reads a line from the terminal without echoing it. False when standard input is not a terminal,
// or when cancelled() turns true while it waits (checked a few times a second).
bool readHiddenLine(const char* prompt, std::string& line, const std::function<bool()>& cancelled);
