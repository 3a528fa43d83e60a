#pragma once

#include <functional>
#include <string>

#include "platform/DocumentPreview.h"
#include "platform/OpenInMenu.h"

namespace md {

class FileOpener;
class RunLoop;

// The conversion flow's preview and open-in menu, served by the desktop's file opener. The
// desktop's chooser is a window of its own that the application does not hear back from, so
// the menu counts as dismissed as soon as it was offered. Main thread only; the opener and the
// loop must outlive it.
class FileOpenerMenus final : public DocumentPreview, public OpenInMenu {
  public:
    FileOpenerMenus(FileOpener& opener, RunLoop& loop) : opener_(opener), loop_(loop) {}

    bool presentPreview(const std::string& path) override;
    bool presentOpenInMenu(const std::string& path, std::function<void()> dismissed) override;

  private:
    FileOpener& opener_;
    RunLoop& loop_;
};

}  // namespace md
