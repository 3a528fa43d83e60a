#pragma once

#include <string>
#include <vector>

#include "platform/UI.h"

namespace md::test {

// Records every alert and sheet and lets the test answer them by button title.
class RecordingUI final : public UI {
  public:
    void show(Choice choice) override { shown.push_back(std::move(choice)); }
    void setIdleTimerDisabled(bool disabled) override { idleTimerDisabled = disabled; }
    void setNetworkActivityIndicatorVisible(bool visible) override { networkIndicator = visible; }
    void setBadgeNumber(int number) override { badge = number; }
    void copyToPasteboard(std::string_view text) override { pasteboard = text; }
    bool openUrlElsewhere(std::string_view url) override {
        openedElsewhere.emplace_back(url);
        return true;
    }
    void playSystemSound(std::string_view name) override { sounds.emplace_back(name); }

    const Choice& last() const { return shown.back(); }
    // Answers the most recent choice with the button of that title (the cancel, destructive or
    // another button) and the given field texts. Returns false when it has no such button.
    bool tap(const std::string& title, std::vector<std::string> texts = {});
    // Button titles of the last choice: the others in order, then destructive, then cancel.
    std::vector<std::string> lastButtons() const;

    std::vector<Choice> shown;
    std::string pasteboard;
    std::vector<std::string> openedElsewhere;
    std::vector<std::string> sounds;
    bool idleTimerDisabled = false;
    bool networkIndicator = false;
    int badge = 0;
};

}  // namespace md::test
