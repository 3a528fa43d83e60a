#pragma once

#include <string>
#include <string_view>

#include "platform/SettingsStore.h"

namespace md {

class UI;

// One-time messages: a hint is shown the first time its key is asked for and never again in the
// life of the installation. Main thread only.
class Hints {
  public:
    Hints(SettingsStore& store, UI& ui);
    ~Hints();
    Hints(const Hints&) = delete;
    Hints& operator=(const Hints&) = delete;

    void loadHints();
    void saveHints();
    // Shows an alert titled with the product name unless the key was shown before; records it
    // at once, without waiting for the user.
    void showHint(std::string_view key, std::string_view text, std::string_view cancelButton);

    const SettingsStore::Dictionary& hints() const { return hints_; }

  private:
    SettingsStore& store_;
    UI& ui_;
    SettingsStore::Dictionary hints_;
};

}  // namespace md
