#pragma once

#include <string>

#include "platform/Paths.h"

namespace md {

// Folders after the XDG base-directory rules:
//   documents  $XDG_DATA_HOME/melodrift/Documents     (default ~/.local/share)
//   library    $XDG_DATA_HOME/melodrift/Library
//   caches     $XDG_CACHE_HOME/melodrift              (default ~/.cache)
//   config     $XDG_CONFIG_HOME/melodrift             (default ~/.config)
//   temporary  $XDG_RUNTIME_DIR/melodrift; without a runtime folder $TMPDIR/melodrift-<uid>,
//              used only while it is a real folder of this user that nobody else may enter,
//              otherwise a fresh private folder of this process ($TMPDIR/melodrift-<uid>-XXXXXX)
//   videos     $(xdg-user-dir VIDEOS)/Melodrift        (default ~/Videos)
// With MELODRIFT_HOME set, everything lives below it instead (Documents, Library,
// Library/Caches, config, tmp, Videos/Melodrift): a portable folder, and what the tests use.
// MELODRIFT_RESOURCES overrides the resources folder.
class XdgPaths final : public Paths {
  public:
    XdgPaths();
    // Everything below `home`, as with MELODRIFT_HOME.
    explicit XdgPaths(std::string home);

    std::string documents() const override;
    std::string library() const override;
    std::string temporary() const override;
    std::string caches() const override;
    std::string config() const override;
    std::string videos() const override;
    std::string resources() const override;

  private:
    std::string documents_, library_, temporary_, caches_, config_, videos_, resources_;
    // The temporary folder lies in a folder every user can write to, where another user may have
    // planted a link or a folder of their own under its predictable name.
    bool sharedTemporary_ = false;
};

}  // namespace md
