#pragma once

#include <string>

#include "platform/CredentialStore.h"

namespace md {

// The desktop's keyring, reached over the session bus through the Secret Service (libsecret).
// Items carry two attributes: the key, and `profile`, which tells apart two installations of
// the same user (MELODRIFT_HOME) so that each keeps its own items.
//
// Unavailable — and nothing is tried — when no session bus is configured (no bus is then
// started on our behalf); unavailable too when the service is missing, locked without a way to
// unlock it, or refuses the call. Blocking calls (the keyring may ask the user to unlock it):
// worker thread only, one call at a time.
class SecretServiceStore final : public CredentialStore {
  public:
    explicit SecretServiceStore(std::string profile) : profile_(std::move(profile)) {}

    Credential get(std::string_view key) override;
    bool set(std::string_view key, std::string_view value) override;
    bool remove(std::string_view key) override;

    // True when the environment names a session bus to talk to.
    static bool sessionBusConfigured();

  private:
    std::string profile_;
};

}  // namespace md
