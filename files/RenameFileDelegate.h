#pragma once

namespace md {

// Told when the file rename dialog closes, whether or not the file was renamed.
class RenameFileDelegate {
  public:
    virtual ~RenameFileDelegate() = default;
    virtual void doRenameClose() = 0;
};

}  // namespace md
