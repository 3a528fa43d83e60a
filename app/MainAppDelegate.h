#pragma once

#include <memory>
#include <string>

#include "base/Hints.h"
#include "files/CurrentDirectory.h"
#include "files/DownloaderUtils.h"

namespace md {

class Paths;
class SettingsStore;
class UI;

// The application object's delegate: owns the application-wide folders (documents, "Private",
// the current folder) and the one-time hints. The ports it is given must outlive it.
class MainAppDelegate {
public:
    MainAppDelegate(Paths& paths, SettingsStore& settings, UI& ui);

    std::string documentsDirectory() const;
    // The "Private" folder inside the library folder, created with its parents on every call.
    std::string privateDirectory() const;
    CurrentDirectory& currentDir() { return currentDir_; }
    const CurrentDirectory& currentDir() const { return currentDir_; }
    const DownloaderUtils& downloaderUtils() const { return downloaderUtils_; }
    Hints& hints() { return *hints_; }

    Paths& paths() { return paths_; }
    SettingsStore& settings() { return settings_; }
    UI& ui() { return ui_; }

private:
    Paths& paths_;
    SettingsStore& settings_;
    UI& ui_;
    CurrentDirectory currentDir_;
    DownloaderUtils downloaderUtils_;
    std::unique_ptr<Hints> hints_;
};

}  // namespace md
