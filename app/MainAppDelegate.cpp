#include "app/MainAppDelegate.h"

#include <filesystem>

#include "base/AppSettings.h"
#include "base/SettingsKeys.h"
#include "platform/Paths.h"

namespace md {

MainAppDelegate::MainAppDelegate(Paths& paths, SettingsStore& settings, UI& ui)
    : paths_(paths),
      settings_(settings),
      ui_(ui),
      currentDir_(paths.documents()),
      downloaderUtils_(currentDir_) {
    AppSettings::registerBrowserIdentity(settings_);
    hints_ = std::make_unique<Hints>(settings_, ui_);
}

std::string MainAppDelegate::documentsDirectory() const { return paths_.documents(); }

std::string MainAppDelegate::privateDirectory() const {
    std::string dir = paths_.library() + "/" + keys::kPrivateFolderName;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

}  // namespace md
