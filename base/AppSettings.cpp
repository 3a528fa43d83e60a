/*
 * Turns stored settings into values the callers can use directly. Each read goes to the given
 * store afresh, and nothing is cached here. Only registerBrowserIdentity writes, and it relies on
 * userAgent for the value it registers.
 */
#include "base/AppSettings.h"

#include <algorithm>
#include <cstdio>

#include "base/BuildSettings.h"
#include "base/SettingsKeys.h"

namespace md {

std::string AppSettings::userAgent(const SettingsStore& store) {
    std::string agent = store.stringOrEmpty(keys::kUserAgent);
    return agent.empty() ? std::string(build::kDefaultUserAgent) : agent;
}

// Only an absent list gives the default order; a saved empty list stays empty, and an item that
// doesn't start with a number becomes 0.
std::vector<int> AppSettings::tabOrder(const SettingsStore& store) {
    auto saved = store.getStringList(keys::kTabOrder);
    if (!saved) return {1, 2, 3, 4, 5};
    std::vector<int> order;
    for (const auto& item : *saved) order.push_back(std::atoi(item.c_str()));
    return order;
}

// Clamping happens in 64 bits before the narrowing, so 4294967297 gives 16 instead of wrapping to
// 1.
int AppSettings::volumeFactor(const SettingsStore& store) {
    // Absent, 0 and values that are no finite number all read as 0 here, below the range.
    return static_cast<int>(std::clamp<std::int64_t>(store.getInteger(keys::kVolume),
                                                     kMinVolumeFactor, kMaxVolumeFactor));
}

bool AppSettings::playAfterConvert(const SettingsStore& store) {
    return !store.getBool(keys::kPlayAfterConvert);
}

// Empty slots close up: with only "url-2" and "url-4" filled, they land at indexes 0 and 1.
std::vector<std::string> AppSettings::presetSites(const SettingsStore& store) {
    std::vector<std::string> sites;
    for (int i = 1; i <= 5; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, keys::kPresetUrlFormat, i);
        std::string site = store.stringOrEmpty(key);
        if (!site.empty()) sites.push_back(site);
    }
    return sites;
}

void AppSettings::registerBrowserIdentity(SettingsStore& store) {
    store.synchronize();
    if (store.stringOrEmpty(keys::kUserAgent).empty()) {
        store.setString(keys::kUserAgent, build::kDefaultUserAgent);
        store.synchronize();
    }
    // Comes after the write above, so a stored identity takes precedence over the built-in one.
    store.registerDefaultString(keys::kWebViewUserAgent, userAgent(store));
}

}  // namespace md
