// In a terminal the engine asks before replacing a file and stops on "q"; the terminal comes
// back as it was. A pseudo-terminal stands in for the user's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ffmpeg/encode.h"
#include "tests/ffmpeg/MediaFixtures.h"
#include "tests/ffmpeg/MediaProbe.h"

namespace md::test {
namespace {

// Puts a pseudo-terminal on standard input for the life of the object.
class TerminalOnStandardInput {
  public:
    // On an early return slave_ and savedInput_ keep -1, so ready() answers false and the
    // destructor closes only what was opened.
    TerminalOnStandardInput() {
        // O_NOCTTY keeps the test process from taking the pseudo-terminal as its controlling
        // terminal.
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        savedInput_ = dup(STDIN_FILENO);
        if (slave_ >= 0 && savedInput_ >= 0) dup2(slave_, STDIN_FILENO);
    }
    ~TerminalOnStandardInput() {
        if (savedInput_ >= 0) {
            // Standard input goes back first, so the tests that follow in the same process read
            // from the original descriptor again.
            dup2(savedInput_, STDIN_FILENO);
            close(savedInput_);
        }
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    bool ready() const { return slave_ >= 0 && isatty(STDIN_FILENO); }
    void type(const std::string& keys) {
        // What is written to the master side waits as input on the slave side, so a test can type
        // its answer before the engine has asked.
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    tcflag_t localModes() const {
        struct termios tty;
        return tcgetattr(slave_, &tty) == 0 ? tty.c_lflag : 0;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    int savedInput_ = -1;
};

int convertToAif(const std::string& output) {
    return convert_media_file(fixturePath("h264_aac.mp4").c_str(), output.c_str(), 0, nullptr,
                              nullptr, 1, 1, "mp4", "aif");
}

TEST(Terminal, AsksBeforeReplacingAFile) {
    ScratchDir dir;
    std::string output = dir.path("taken.aif");
    TerminalOnStandardInput terminal;
    if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    const tcflag_t modes = terminal.localModes();

    struct Case {
        const char* answer;
        int result;
        bool replaced;
    };
    // An empty answer counts as no. The file is written anew for each case, so every answer meets
    // the same content.
    for (Case c : {Case{"n\n", 0, false}, Case{"\n", 0, false}, Case{"yes\n", 1, true}}) {
        writeFile(output, "precious");
        terminal.type(c.answer);
        EXPECT_EQ(convertToAif(output), c.result) << c.answer;
        if (c.replaced) {
            EXPECT_NEAR(readAudio(output).seconds(), 2.0, 0.05);
        } else {
            EXPECT_EQ(readFile(output), "precious");
            EXPECT_STREQ(conversion_last_message(), "Not overwriting - exiting");
        }
        EXPECT_EQ(terminal.localModes(), modes) << "terminal settings restored";
    }
}

TEST(Terminal, QuitKeyStopsTheConversion) {
    ScratchDir dir;
    std::string output = dir.path("quit.aif");
    TerminalOnStandardInput terminal;
    if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    const tcflag_t modes = terminal.localModes();
    // No newline follows the key. A terminal in line mode holds input back until a newline, so the
    // engine must change the local modes to see it, and the last check wants them restored.
    terminal.type("q");
    EXPECT_EQ(convertToAif(output), 0);
    EXPECT_EQ(conversion_stop_requested(), 1);
    // The whole fixture gives about 2 seconds of sound, so less than 0.5 shows an early stop.
    EXPECT_LT(readAudio(output).seconds(), 0.5);
    EXPECT_EQ(terminal.localModes(), modes);
}

}  // namespace
}  // namespace md::test
