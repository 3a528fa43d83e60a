/*
 * Prints, changes, removes and lists single settings from the command line. runSettings picks the
 * action, and keyInfo turns the typed key into a table entry whose KeyType decides how get prints
 * a value and how set parses one. Text that does not parse ends in usageError before a value is
 * stored. Changes are made inside a SettingsWriteScope, and the result of settingsSaved becomes
 * the exit status.
 */
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/AppSettings.h"
#include "base/SettingsKeys.h"
#include "cli/Command.h"

namespace md::cli {
namespace {

using keys::KeyType;

// Matches a key against the table, numbered keys ("url-%d") for 1…5.
const keys::KeyInfo* keyInfo(const std::string& key) {
    // The loop variable must stay a reference: the pointer returned points into the table, and a
    // copy would be gone by then.
    for (const auto& info : keys::kAllKeys) {
        std::string pattern = info.key;
        size_t at = pattern.find("%d");
        if (at == std::string::npos) {
            if (pattern == key) return &info;
            continue;
        }
        // With "url-%d" this tries "url-1" to "url-5", so "url-0", "url-6" and "url-01" all stay
        // unknown.
        for (int i = 1; i <= 5; ++i) {
            std::string candidate = pattern;
            candidate.replace(at, 2, std::to_string(i));
            if (candidate == key) return &info;
        }
    }
    return nullptr;
}

// Matches exact lower-case words, so "True" and an empty text give no value, which set reports as
// a usage error.
std::optional<bool> parseBool(const std::string& v) {
    if (v == "true" || v == "1" || v == "yes" || v == "on") return true;
    if (v == "false" || v == "0" || v == "no" || v == "off") return false;
    return std::nullopt;
}

std::optional<long long> parseInteger(const std::string& v) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // reject a good number.
    errno = 0;
    long long n = std::strtoll(v.c_str(), &end, 10);
    // Empty text leaves end at the terminator and needs its own check; "12x" stops at the x, and a
    // number too large for long long gives ERANGE.
    if (v.empty() || *end || errno == ERANGE) return std::nullopt;
    return n;
}

// Infinity and NaN have no place in the file: JSON cannot hold them.
std::optional<double> parseFiniteNumber(const std::string& v) {
    char* end = nullptr;
    double d = std::strtod(v.c_str(), &end);
    // "1e999" overflows to infinity and is turned away here together with "inf" and "nan".
    if (v.empty() || *end || !std::isfinite(d)) return std::nullopt;
    return d;
}

std::vector<std::string> splitCommas(const std::string& v) {
    std::vector<std::string> out;
    size_t start = 0;
    // For "a,,b" start goes 0, 2, 3, 5: "a" is taken, the empty piece skipped, "b" taken up to the
    // end. Empty text gives an empty list, and spaces around items are kept.
    while (start <= v.size()) {
        size_t comma = v.find(',', start);
        if (comma == std::string::npos) comma = v.size();
        if (comma > start) out.push_back(v.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

int get(Context& context, const std::string& key, KeyType type) {
    SettingsStore& s = context.settings;
    s.synchronize();
    if (!s.contains(key)) {
        std::fprintf(stderr, "melodrift settings: %s is not set\n", key.c_str());
        return 1;
    }
    switch (type) {
        case KeyType::Bool:
            std::printf("%s\n", s.getBool(key) ? "true" : "false");
            break;
        case KeyType::Integer:
            std::printf("%lld\n", static_cast<long long>(s.getInteger(key)));
            break;
        case KeyType::Double:
            // Seventeen significant digits let a double be read back unchanged, at the price of
            // 0.1 printing as 0.10000000000000001.
            std::printf("%.17g\n", s.getDouble(key));
            break;
        case KeyType::String:
            std::printf("%s\n", s.stringOrEmpty(key).c_str());
            break;
        case KeyType::StringList:
            for (const auto& item : s.getStringList(key).value_or(SettingsStore::StringList{}))
                std::printf("%s\n", item.c_str());
            break;
        case KeyType::Dictionary:
            for (const auto& [k, v] : s.getDictionary(key).value_or(SettingsStore::Dictionary{}))
                std::printf("%s=%s\n", k.c_str(), v.c_str());
            break;
    }
    return 0;
}

int set(Context& context, const std::string& key, KeyType type, const std::string& value) {
    const Command& self = *findCommand("settings");
    SettingsWriteScope scope(context.settings);
    SettingsStore& s = context.settings;
    switch (type) {
        case KeyType::Bool: {
            auto b = parseBool(value);
            if (!b) return usageError(self, key + " takes true or false");
            s.setBool(key, *b);
            break;
        }
        // Of the integer keys, the volume alone has a range here, both ends included; the others
        // take whatever fits a long long.
        case KeyType::Integer: {
            auto n = parseInteger(value);
            if (!n) return usageError(self, key + " takes a whole number");
            // 0 stands for the factor 1; the conversion holds any other value to the range.
            if (key == keys::kVolume && (*n < 0 || *n > AppSettings::kMaxVolumeFactor))
                return usageError(self, key + " takes a whole number from 0 to " +
                                            std::to_string(AppSettings::kMaxVolumeFactor));
            s.setInteger(key, *n);
            break;
        }
        case KeyType::Double: {
            auto d = parseFiniteNumber(value);
            if (!d) return usageError(self, key + " takes a finite number");
            s.setDouble(key, *d);
            break;
        }
        case KeyType::String:
            s.setString(key, value);
            break;
        case KeyType::StringList:
            s.setStringList(key, splitCommas(value));
            break;
        case KeyType::Dictionary:
            return usageError(self, key + " cannot be set from the command line");
    }
    return settingsSaved(context, "settings");
}

// The key is resolved before the action is judged, so "keys extra" complains about an unknown key
// 'extra'. A wrong operand count after a good key falls through to the last usage error.
int runSettings(Context& context, const Arguments& arguments) {
    const std::vector<std::string>& args = arguments.operands;
    const Command& self = *findCommand("settings");
    if (args.empty()) return usageError(self, "missing action");
    const std::string& action = args[0];
    if (action == "keys" && args.size() == 1) {
        // Numbered keys are listed as their pattern, "%d" included, while get, set and remove want
        // the actual number.
        for (const auto& info : keys::kAllKeys) std::printf("%s\n", info.key);
        return 0;
    }
    if (args.size() < 2) return usageError(self, "missing key");
    const keys::KeyInfo* info = keyInfo(args[1]);
    if (!info)
        return usageError(self, "unknown key '" + args[1] + "' (see melodrift settings keys)");
    // Passes the key as typed, not info->key, which for a numbered key is just the pattern.
    if (action == "get" && args.size() == 2) return get(context, args[1], info->type);
    if (action == "set" && args.size() == 3) return set(context, args[1], info->type, args[2]);
    if (action == "remove" && args.size() == 2) {
        SettingsWriteScope scope(context.settings);
        context.settings.remove(args[1]);
        return settingsSaved(context, "settings");
    }
    return usageError(self, "expected get KEY, set KEY VALUE, remove KEY or keys");
}

// runSettings and set look the command up by this name and dereference the result, so the names
// must change together.
const CommandRegistration registration(
    {"settings", "get KEY | set KEY VALUE | remove KEY | keys",
     "read and change settings (lists take comma-separated values)", runSettings});

}  // namespace
}  // namespace md::cli
