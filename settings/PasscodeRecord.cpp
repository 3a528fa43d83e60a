/*
 * Makes and checks the text records that stand for a passcode. make draws a salt, derives a key
 * with scrypt and writes cost, salt and key as text; matches parses that text, derives again with
 * the same salt and cost, and compares the keys. Both paths pass withinBounds before derive, so a
 * cost that is too high is refused before any memory or time is spent on it.
 */
#include "settings/PasscodeRecord.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>

namespace md {
namespace {

constexpr std::string_view kScheme = "scrypt";

struct Parsed {
    PasscodeRecord::Cost cost{};
    std::array<unsigned char, PasscodeRecord::kSaltBytes> salt{};
    std::array<unsigned char, PasscodeRecord::kKeyBytes> key{};
};

std::string hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0xf]);
    }
    return out;
}

// Takes lower-case digits only, the form hex writes; an upper-case "A" gives -1 and the whole
// record is refused.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

template <std::size_t N>
bool unhex(std::string_view text, std::array<unsigned char, N>& out) {
    // Requiring the exact length first keeps both index reads below inside the text and fills the
    // whole array.
    if (text.size() != N * 2) return false;
    for (std::size_t i = 0; i < N; ++i) {
        int high = hexDigit(text[2 * i]);
        int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

// Accepts one to three characters without a leading zero, so "14" passes while "014", "0" and ""
// fail. The length limit rules out overflow, the end test refuses trailing text such as "8x", and
// the lower bound refuses "-5", which from_chars would read.
bool number(std::string_view text, int max, int& out) {
    if (text.empty() || text.size() > 3 || text[0] == '0') return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size() && out >= 1 && out <= max;
}

bool withinBounds(const PasscodeRecord::Cost& cost) {
    // These ranges come first because the shift below is undefined for a negative or too large
    // exponent. They also keep the products well inside 64 bits: 128 * 32 * 2^20 is 2^32.
    if (cost.log2N < 1 || cost.log2N > PasscodeRecord::kMaxLog2N || cost.r < 1 ||
        cost.r > PasscodeRecord::kMaxR || cost.p < 1 || cost.p > PasscodeRecord::kMaxP)
        return false;
    const std::uint64_t n = 1ull << cost.log2N;
    const auto r = static_cast<std::uint64_t>(cost.r);
    const auto p = static_cast<std::uint64_t>(cost.p);
    // The default cost 14, 8, 1 needs 128 * 8 * 16384 bytes, or 16 MiB, plus 1 KiB, and its work
    // is 131072 of the 2097152 allowed. A cost of 17, 8, 1 would need 128 MiB and is refused,
    // though each number alone is in range.
    return 128 * r * n + 128 * r * p <= PasscodeRecord::kMaxMemoryBytes &&
           n * r * p <= PasscodeRecord::kMaxWork;
}

std::optional<Parsed> parse(std::string_view record) {
    if (record.size() > PasscodeRecord::kMaxRecordChars) return std::nullopt;
    std::array<std::string_view, 6> parts;
    std::size_t count = 0;
    // Cuts one part per round at the next "$". The last part has no "$" after it, so the rest is
    // emptied to show that the text is used up.
    while (count < parts.size()) {
        std::size_t dollar = record.find('$');
        parts[count++] = record.substr(0, dollar);
        if (dollar == std::string_view::npos) {
            record = {};
            break;
        }
        record.remove_prefix(dollar + 1);
    }
    // Too few parts leave count short, and text beyond the sixth part leaves record non-empty;
    // both are refused.
    if (count != parts.size() || !record.empty() || parts[0] != kScheme) return std::nullopt;
    Parsed parsed;
    if (!number(parts[1], PasscodeRecord::kMaxLog2N, parsed.cost.log2N) ||
        !number(parts[2], PasscodeRecord::kMaxR, parsed.cost.r) ||
        !number(parts[3], PasscodeRecord::kMaxP, parsed.cost.p) || !withinBounds(parsed.cost) ||
        !unhex(parts[4], parsed.salt) || !unhex(parts[5], parsed.key))
        return std::nullopt;
    return parsed;
}

// The cost must already have passed withinBounds, since the shift relies on it. False means that
// the library refused or failed, and the key must not be used then.
bool derive(std::string_view passcode, const unsigned char* salt, const PasscodeRecord::Cost& cost,
            unsigned char* key) {
    const std::uint64_t n = 1ull << cost.log2N;
    // The library's own limit, with room for its bookkeeping above ours.
    const std::uint64_t maxMemory = PasscodeRecord::kMaxMemoryBytes + (1u << 20);
    return EVP_PBE_scrypt(passcode.data(), passcode.size(), salt, PasscodeRecord::kSaltBytes, n,
                          static_cast<std::uint64_t>(cost.r), static_cast<std::uint64_t>(cost.p),
                          maxMemory, key, PasscodeRecord::kKeyBytes) == 1;
}

}  // namespace

// Refuses a cost outside the bounds, as matches could never check such a record. The salt is new
// at each call, so the same passcode gives a different record each time.
std::optional<std::string> PasscodeRecord::make(std::string_view passcode, Cost cost) {
    if (!withinBounds(cost)) return std::nullopt;
    std::array<unsigned char, kSaltBytes> salt{};
    std::array<unsigned char, kKeyBytes> key{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1 ||
        !derive(passcode, salt.data(), cost, key.data()))
        return std::nullopt;
    std::string record = std::string(kScheme) + "$" + std::to_string(cost.log2N) + "$" +
                         std::to_string(cost.r) + "$" + std::to_string(cost.p) + "$" +
                         hex(salt.data(), salt.size()) + "$" + hex(key.data(), key.size());
    // Wipes the raw key only; its hex form lives on in the returned record, which the caller has
    // to look after.
    OPENSSL_cleanse(key.data(), key.size());
    return record;
}

bool PasscodeRecord::matches(std::string_view record, std::string_view entry) {
    auto parsed = parse(record);
    if (!parsed) return false;
    std::array<unsigned char, kKeyBytes> key{};
    // A failed derivation counts as no match and skips the comparison, so an unfilled key is not
    // compared.
    bool same = derive(entry, parsed->salt.data(), parsed->cost, key.data()) &&
                CRYPTO_memcmp(key.data(), parsed->key.data(), key.size()) == 0;
    OPENSSL_cleanse(key.data(), key.size());
    return same;
}

// Parses without deriving, so it costs little beside matches.
bool PasscodeRecord::isWellFormed(std::string_view record) { return parse(record).has_value(); }

}  // namespace md
