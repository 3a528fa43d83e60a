// Standard input as a key source while a conversion runs in a terminal: raw, non-echoing, reads
// return at once, so that "q" stops the conversion. Only ever applied when standard input is a
// terminal; the saved settings come back at the end of the loop and, failing that, at exit.
#ifndef MELODRIFT_FFMPEG_TERMINALMODE_H
#define MELODRIFT_FFMPEG_TERMINALMODE_H

#include <string>

namespace md {

class TerminalMode {
  public:
    // True when standard input is a terminal.
    static bool standardInputIsTerminal();
    // Saves the settings and switches to raw mode. Interrupt keys still raise their signals,
    // which stay the host program's business.
    static void enterRaw();
    // Puts the saved settings back; nothing when they were not changed.
    static void restore();
    // One key pressed without waiting, or -1 when none is waiting.
    static int pollKey();
    // One line from standard input (for a yes/no question); "" at its end.
    static std::string readLine();
};

}  // namespace md

#endif  // MELODRIFT_FFMPEG_TERMINALMODE_H
