#pragma once

#include <string>

namespace md {

// The platform's preview of a document (quick look at a file the application does not play
// itself). Called on the main thread.
class DocumentPreview {
  public:
    virtual ~DocumentPreview() = default;

    // Shows the file at `path`, animated; false when the platform cannot show it.
    virtual bool presentPreview(const std::string& path) = 0;
};

}  // namespace md
