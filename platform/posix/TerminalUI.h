#pragma once

#include <cstdio>
#include <string>

#include "platform/UI.h"

namespace md {

class RunLoop;

// The command line's user interface. Alerts are printed on standard error. A choice is asked on
// the terminal when standard input and standard error are terminals; otherwise the cancel button
// (or the only button) is taken, so scripts never hang. Answers are delivered through the run loop.
class TerminalUI final : public UI {
  public:
    explicit TerminalUI(RunLoop& loop, std::FILE* out = stderr);

    void show(Choice choice) override;
    void setIdleTimerDisabled(bool) override {}
    void setNetworkActivityIndicatorVisible(bool) override {}
    void setBadgeNumber(int) override {}
    void copyToPasteboard(std::string_view text) override;
    bool openUrlElsewhere(std::string_view url) override;
    void playSystemSound(std::string_view) override {}

    // Forces or disables questions on the terminal (tests).
    void setInteractive(bool interactive) { interactive_ = interactive; }
    const std::string& pasteboard() const { return pasteboard_; }

  private:
    ChoiceAnswer ask(const Choice& choice);

    RunLoop& loop_;
    std::FILE* out_;
    bool interactive_;
    std::string pasteboard_;
};

}  // namespace md
