#pragma once

#include <string>
#include <vector>

#include "platform/SettingsStore.h"

namespace md {

// Typed reads of the keys whose absent value means something other than the type's empty value.
class AppSettings {
  public:
    // "userAgent", with the built-in identity when absent or empty.
    static std::string userAgent(const SettingsStore& store);
    // "tab order" as tab numbers; 1…5 when absent.
    static std::vector<int> tabOrder(const SettingsStore& store);
    // The loudness factors a conversion can be given ("VolumeKey").
    static constexpr int kMinVolumeFactor = 1;
    static constexpr int kMaxVolumeFactor = 16;
    // "VolumeKey" as the factor handed to the conversion engine: absent and 0 mean 1, an integer
    // outside 1…16 reads as the nearest end and a value that is not a finite number as 1. The key
    // comes from outside the application, and a factor below 1 would silence or invert the sound.
    static int volumeFactor(const SettingsStore& store);
    // "play after convert" is stored inverted.
    static bool playAfterConvert(const SettingsStore& store);
    // The non-empty preset sites "url-1" … "url-5", in key order.
    static std::vector<std::string> presetSites(const SettingsStore& store);

    // Writes the built-in identity into "userAgent" when absent or empty and registers it as the
    // web view's "UserAgent" default. Runs once before launch.
    static void registerBrowserIdentity(SettingsStore& store);
};

}  // namespace md
