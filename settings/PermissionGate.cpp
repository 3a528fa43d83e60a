/*
 * Works out a yes-or-no permission from a stored flag, a writable probe path, a Check object and
 * the age of files. load() fills the state and may create the Check; checkPerms() asks that same
 * Check again while the answer is still no, then falls back on the files' creation dates.
 */
#include "settings/PermissionGate.h"

#include <unistd.h>

#include <cmath>

#include "base/BuildSettings.h"
#include "base/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "platform/UI.h"
#include "settings/Check.h"

namespace md {

PermissionGate::PermissionGate(Context context) : context_(std::move(context)) {}

PermissionGate::~PermissionGate() = default;

bool PermissionGate::checkPermission(SettingsStore& settings, const std::string& probePath) {
    if (settings.getBool(keys::kJailbroken)) return true;
    if (::access(probePath.c_str(), W_OK) != 0) return false;
    // Once stored, the flag answers later calls before access() is reached, so the path need not
    // stay writable.
    settings.setBool(keys::kJailbroken, true);
    settings.synchronize();
    return true;
}

void PermissionGate::load(const std::string& probePath) {
    _hasPermission = checkPermission(context_.settings, probePath);
    if (_hasPermission || check_) return;
    check_ = std::make_unique<Check>(Check::Context{
        context_.settings, context_.loader, context_.version, context_.makersSite, context_.token});
    _hasPermission = check_->check();
}

bool PermissionGate::checkCreateDate(const std::string& path, double now) {
    if (::access(path.c_str(), F_OK) != 0) return false;
    FileInfo info = FileInfo::fileInfoFor(path);
    return info.creationDate && std::fabs(now - *info.creationDate) > kTrustedAgeSeconds;
}

bool PermissionGate::checkFiles(const std::vector<FileInfo>& files, double now) {
    // A file without a creation date is skipped. The limit is strict: with now at 1,000,000, a
    // file created at 395,200 does not count, one created at 395,199 does.
    for (const FileInfo& file : files)
        if (file.creationDate && now - *file.creationDate > kTrustedAgeSeconds) return true;
    return false;
}

bool PermissionGate::checkPerms(const std::string& bookmarksFile,
                                const std::vector<FileInfo>& files, double now) {
    if (check_ && !_hasPermission) _hasPermission = check_->check();
    return _hasPermission || checkCreateDate(bookmarksFile, now) || checkFiles(files, now);
}

void PermissionGate::postLegalAlert(UI& ui) { ui.alert(build::kProductName, kLegalMessage); }

}  // namespace md
