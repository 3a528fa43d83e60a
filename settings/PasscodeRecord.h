#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace md {

// The salted scrypt record that stands for the passcode: what is kept is the record, never the
// passcode, and a check derives once from the entry and the record's salt and compares in
// constant time.
//
// Text form: "scrypt$<log2 N>$<r>$<p>$<salt, 32 hex digits>$<key, 64 hex digits>".
// Stateless; callable from any thread. Derivation takes long on purpose: worker threads only.
class PasscodeRecord {
  public:
    struct Cost {
        int log2N;
        int r;
        int p;
    };
    // One check takes about a fifth of a second on a current desktop and needs 16 MiB.
    static constexpr Cost kDefaultCost{14, 8, 1};
    static constexpr std::size_t kSaltBytes = 16;
    static constexpr std::size_t kKeyBytes = 32;
    // Bounds on what a record may ask for, so that a damaged or planted record fails at once
    // instead of asking for gigabytes or minutes.
    static constexpr int kMaxLog2N = 20;
    static constexpr int kMaxR = 32;
    static constexpr int kMaxP = 16;
    static constexpr std::uint64_t kMaxMemoryBytes = 64ull << 20;
    static constexpr std::uint64_t kMaxWork = (1ull << 16) * 8 * 4;
    static constexpr std::size_t kMaxRecordChars = 160;

    // A new record for the passcode with fresh random salt; none when the random source or the
    // derivation failed.
    static std::optional<std::string> make(std::string_view passcode, Cost cost = kDefaultCost);
    // Whether the entry is the passcode the record was made from. A record that does not parse or
    // asks for more than the bounds allow matches nothing.
    static bool matches(std::string_view record, std::string_view entry);
    // Whether the text is a record this build can check.
    static bool isWellFormed(std::string_view record);
};

}  // namespace md
