#include "app/FileOpenerMenus.h"

#include "platform/FileOpener.h"
#include "platform/RunLoop.h"

namespace md {

bool FileOpenerMenus::presentPreview(const std::string& path) { return opener_.preview(path); }

bool FileOpenerMenus::presentOpenInMenu(const std::string& path, std::function<void()> dismissed) {
    if (!opener_.openWith(path)) return false;
    // Never inside the call: the caller notes the menu as shown after it returns.
    if (dismissed) loop_.post(std::move(dismissed));
    return true;
}

}  // namespace md
