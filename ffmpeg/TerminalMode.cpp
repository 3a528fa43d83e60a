/*
 * Switches standard input to raw key input through termios and back again, with the saved settings
 * and a changed flag shared by the whole process. enterRaw fills the saved copy before it sets the
 * flag, and restore acts only while the flag is set, so a second or unmatched restore does
 * nothing. pollKey and readLine read the descriptor directly.
 */
#include "ffmpeg/TerminalMode.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace md {

namespace {

struct termios savedSettings;
std::atomic<bool> settingsChanged{false};
std::once_flag exitHookOnce;

}  // namespace

bool TerminalMode::standardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

void TerminalMode::enterRaw() {
    if (!standardInputIsTerminal() || settingsChanged.load()) return;
    struct termios tty;
    if (tcgetattr(STDIN_FILENO, &tty) != 0) return;
    savedSettings = tty;
    // A host killed by a signal it does not handle never reaches the end of the loop.
    std::call_once(exitHookOnce, [] { std::atexit(&TerminalMode::restore); });
    tty.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    tty.c_oflag |= OPOST;
    tty.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
    tty.c_cflag &= ~(CSIZE | PARENB);
    tty.c_cflag |= CS8;
    // With these two values a read waits for one byte, which is why pollKey asks poll() first.
    tty.c_cc[VMIN] = 1;
    tty.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &tty) == 0) settingsChanged.store(true);
}

void TerminalMode::restore() {
    if (settingsChanged.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
}

int TerminalMode::pollKey() {
    struct pollfd fd = {STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0 || !(fd.revents & POLLIN)) return -1;
    unsigned char key = 0;
    return read(STDIN_FILENO, &key, 1) == 1 ? key : -1;
}

std::string TerminalMode::readLine() {
    std::string line;
    char c = 0;
    while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

}  // namespace md
