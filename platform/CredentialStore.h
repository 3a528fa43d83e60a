#pragma once

#include <string>
#include <string_view>

namespace md {

// What a read of the credential store found.
struct Credential {
    enum class Status {
        Value,        // `value` holds what was stored
        Absent,       // the store answered: nothing under that key
        Unavailable,  // the store could not be asked (no service, locked, refused)
    };

    Status status = Status::Absent;
    std::string value;

    static Credential found(std::string value) { return {Status::Value, std::move(value)}; }
    static Credential absent() { return {Status::Absent, {}}; }
    static Credential unavailable() { return {Status::Unavailable, {}}; }
    bool has() const { return status == Status::Value; }
};

// A protected store for the few secrets the application keeps (the passcode's record), by key.
//
// Every call may block for long (a keyring may ask the user to unlock it): call it on a worker
// thread, never on the main thread. One call at a time per store; the stores are not shared
// between threads otherwise.
class CredentialStore {
  public:
    virtual ~CredentialStore() = default;

    virtual Credential get(std::string_view key) = 0;
    // True when the store holds `value` under `key` afterwards.
    virtual bool set(std::string_view key, std::string_view value) = 0;
    // True when nothing is stored under `key` afterwards (also when nothing was).
    virtual bool remove(std::string_view key) = 0;
};

}  // namespace md
