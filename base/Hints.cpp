/*
 * Holds the shown hints in a dictionary that is loaded on construction and written back whole
 * after each new hint and on destruction.
 */
#include "base/Hints.h"

#include "base/BuildSettings.h"
#include "base/SettingsKeys.h"
#include "platform/UI.h"

namespace md {

Hints::Hints(SettingsStore& store, UI& ui) : store_(store), ui_(ui) { loadHints(); }

Hints::~Hints() { saveHints(); }

void Hints::loadHints() {
    store_.synchronize();
    hints_ = store_.getDictionary(keys::kHints).value_or(SettingsStore::Dictionary{});
}

void Hints::saveHints() {
    store_.setDictionary(keys::kHints, hints_);
    store_.synchronize();
}

void Hints::showHint(std::string_view key, std::string_view text, std::string_view cancelButton) {
    // The key alone decides, so a known key with a changed text stays silent.
    if (hints_.find(std::string(key)) != hints_.end()) return;
    ui_.alert(build::kProductName, text, cancelButton);
    hints_.emplace(key, text);
    saveHints();
}

}  // namespace md
