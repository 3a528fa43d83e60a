#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace md {

// One text field of an alert (login and name prompts).
struct TextField {
    std::string placeholder;
    std::string text;
    bool secure = false;
};

// What the user answered. `index` is the position in Choice::buttons, or one of the constants
// for the cancel and destructive buttons. `texts` holds the text fields' contents in order.
struct ChoiceAnswer {
    static constexpr int kCancel = -1;
    static constexpr int kDestructive = -2;

    int tag = 0;
    int index = kCancel;
    std::string button;
    std::vector<std::string> texts;

    bool cancelled() const { return index == kCancel; }
};

// Lets the screen that showed a choice take it down from code (a tab hidden under its login
// dialog): the choice closes without an answer, its onAnswer never runs. Shared by the screen
// and the front end that shows the choice. Main thread only.
class ChoiceCloser {
  public:
    // Takes the choice down unless it was answered or closed already.
    void close();
    // Answered or closed: nothing more comes of the choice.
    bool isDone() const { return done_; }

    // Front end: how to take the shown choice off the screen; run at most once, by close().
    void setTakeDown(std::function<void()> takeDown) { takeDown_ = std::move(takeDown); }
    // Front end and UI::showClosable: the answer arrived. False when the choice was closed
    // already and the answer must be dropped.
    bool answered();

  private:
    bool done_ = false;
    std::function<void()> takeDown_;
};

// An alert or an action sheet, as data. Screens tell their sheets and alerts apart by `tag`.
struct Choice {
    enum class Style { Alert, Sheet };

    Style style = Style::Alert;
    int tag = 0;
    std::string title;
    std::string message;
    std::string cancelButton;       // empty: none
    std::string destructiveButton;  // empty: none
    std::vector<std::string> buttons;
    std::vector<TextField> textFields;
    // Runs on the main thread once the user answers; may be empty (no reaction).
    std::function<void(const ChoiceAnswer&)> onAnswer;
    // Set by UI::showClosable; the front end hands it the way to take the choice down.
    std::shared_ptr<ChoiceCloser> closer;
};

// What the application framework offered for talking to the user. Called on the main thread.
class UI {
  public:
    virtual ~UI() = default;

    // Shows an alert or sheet without waiting; the answer arrives later through onAnswer.
    virtual void show(Choice choice) = 0;
    // Shows the choice like show(); the handle closes it from code without an answer.
    std::shared_ptr<ChoiceCloser> showClosable(Choice choice);
    // Convenience: an alert with one "OK"-style button and no reaction.
    void alert(std::string_view title, std::string_view message, std::string_view button = "OK");

    virtual void setIdleTimerDisabled(bool disabled) = 0;
    virtual void setNetworkActivityIndicatorVisible(bool visible) = 0;
    virtual void setBadgeNumber(int number) = 0;
    virtual void copyToPasteboard(std::string_view text) = 0;
    // Hands an address to whatever handles it outside the application; false when nothing does.
    virtual bool openUrlElsewhere(std::string_view url) = 0;
    // Plays a short sound from the resources (the download chime).
    virtual void playSystemSound(std::string_view resourceName) = 0;
};

}  // namespace md
