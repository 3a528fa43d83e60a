#pragma once

#include <map>
#include <string>

#include "platform/CredentialStore.h"

namespace md::test {

// An in-memory credential store that can be made unavailable, and counts its calls.
class FakeCredentialStore final : public CredentialStore {
  public:
    Credential get(std::string_view key) override {
        ++calls;
        if (!available) return Credential::unavailable();
        auto found = entries.find(std::string(key));
        return found == entries.end() ? Credential::absent() : Credential::found(found->second);
    }
    bool set(std::string_view key, std::string_view value) override {
        ++calls;
        if (!available || refusesSet) return false;
        entries[std::string(key)] = value;
        return true;
    }
    bool remove(std::string_view key) override {
        ++calls;
        if (!available) return false;
        entries.erase(std::string(key));
        return true;
    }

    std::map<std::string, std::string> entries;
    bool available = true;
    // Answers reads but takes no new item (a keyring that refuses).
    bool refusesSet = false;
    int calls = 0;
};

}  // namespace md::test
