/*
 * Switches standard input to non-canonical mode without echo and reads it one byte at a time on a
 * reader thread, posting each byte to the message queue. stop() joins that thread before it puts
 * back the saved terminal mode, and the destructor calls stop(). readHiddenLine() works apart from
 * this: it keeps line buffering, turns off only the echo, and restores the mode it found when it
 * returns.
 */
#include "app/terminal/TerminalInput.h"

#include "base/Messages.h"
#include "platform/MessageQueue.h"

#include <cstdio>
#include <iostream>
#include <poll.h>
#include <string>
#include <unistd.h>

TerminalInput::TerminalInput(platform::MessageQueue& queue) : m_queue(queue)
{
}

TerminalInput::~TerminalInput()
{
    stop();
}

bool TerminalInput::isTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}

bool TerminalInput::start()
{
    // The saved mode is what stop() puts back, so raw mode is entered only once it has been read.
    if (!isTerminal() || tcgetattr(STDIN_FILENO, &m_savedMode) != 0)
        return false;
    termios raw = m_savedMode;
    // Keys arrive one at a time without echo; Ctrl+C still raises SIGINT.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // VMIN 1 with VTIME 0 makes read() wait for at least one byte, with no timer.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0)
        return false;
    m_bRawMode = true;
    m_reader = std::thread([this] { readLoop(); });
    return true;
}

void TerminalInput::stop()
{
    // While input is idle, the reader sees this flag within one 100 ms poll, so the join does not
    // wait long.
    m_bStopping = true;
    if (m_reader.joinable())
        m_reader.join();
    if (m_bRawMode) {
        tcsetattr(STDIN_FILENO, TCSANOW, &m_savedMode);
        m_bRawMode = false;
    }
}

void TerminalInput::readLoop()
{
    while (!m_bStopping) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        // A short wait so that stop() is noticed promptly.
        if (poll(&input, 1, 100) <= 0)
            continue;
        unsigned char key = 0;
        const ssize_t got = read(STDIN_FILENO, &key, 1);
        // End of input or a read error is posted as a q press, so the radio quits as if the key
        // were pressed, and the reader ends.
        if (got <= 0) {
            m_queue.post(UM_TERMINAL_KEY, 'q');
            return;
        }
        m_queue.post(UM_TERMINAL_KEY, key);
    }
}

bool readHiddenLine(const char* prompt, std::string& line, const std::function<bool()>& cancelled)
{
    if (!TerminalInput::isTerminal())
        return false;
    termios saved{};
    tcgetattr(STDIN_FILENO, &saved);
    termios hidden = saved;
    hidden.c_lflag &= static_cast<tcflag_t>(~ECHO);
    fprintf(stderr, "%s", prompt);
    fflush(stderr);
    tcsetattr(STDIN_FILENO, TCSANOW, &hidden);
    bool read = false;
    while (!cancelled()) {
        // The terminal is still line-buffered, so standard input turns readable once Enter is pressed.
        pollfd input{STDIN_FILENO, POLLIN, 0};
        // A 200 ms poll lets cancelled() be checked between waits; getline runs only once a line
        // is ready.
        if (poll(&input, 1, 200) > 0) {
            read = static_cast<bool>(std::getline(std::cin, line));
            break;
        }
    }
    // Echo comes back on every path, and the newline stands in for the Enter that the hidden input
    // did not show.
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    fprintf(stderr, "\n");
    return read;
}
