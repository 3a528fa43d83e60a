#pragma once

#include <memory>
#include <string>
#include <vector>

#include "files/FileInfo.h"

namespace md {

class Check;
class SettingsStore;
class UI;
class UrlLoader;

// The permission state the main screen works out when it loads: the device probe, the version
// history and the remote switch. Nothing in the application consults it; the rule and the
// refusal that go with it are here, tested, and applied nowhere. Main thread only; the settings
// and the loader must outlive it.
class PermissionGate {
  public:
    static constexpr const char* kDeviceProbePath =
        "/User/Media/iTunes_Control/iTunes/iTunes Library.itlp/Library.itdb";
    static constexpr double kTrustedAgeSeconds = 604'800;
    static constexpr const char* kLegalMessage =
        "Downloads are not allowed from this website for legal reasons.";

    struct Context {
        SettingsStore& settings;
        UrlLoader& loader;
        std::string version;
        std::string makersSite;
        std::string token;
    };

    explicit PermissionGate(Context context);
    ~PermissionGate();

    // "jailbroken" (sticky), else whether the probe path can be written, which sets it.
    static bool checkPermission(SettingsStore& settings, const std::string& probePath);
    // At main-screen load: the probe, then the remote switch's check when that says no.
    void load(const std::string& probePath = kDeviceProbePath);
    bool hasPermission() const { return _hasPermission; }
    const Check* check() const { return check_.get(); }

    // The rule: the state (asking the check again), or a bookmarks file or a listed file older
    // than a week. `bookmarksFile` may not exist.
    bool checkPerms(const std::string& bookmarksFile, const std::vector<FileInfo>& files,
                    double now);
    static bool checkCreateDate(const std::string& path, double now);
    static bool checkFiles(const std::vector<FileInfo>& files, double now);
    static void postLegalAlert(UI& ui);

  private:
    Context context_;
    bool _hasPermission = false;
    std::unique_ptr<Check> check_;
};

}  // namespace md
