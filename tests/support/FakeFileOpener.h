#pragma once

#include <string>
#include <vector>

#include "platform/FileOpener.h"

namespace md::test {

// Records the files it was asked to open; answers as the test sets it.
class FakeFileOpener final : public FileOpener {
  public:
    bool preview(const std::string& path) override {
        previewed.push_back(path);
        return previews;
    }
    bool openWith(const std::string& path) override {
        offered.push_back(path);
        return choosers;
    }

    std::vector<std::string> previewed;
    std::vector<std::string> offered;
    bool previews = true;
    bool choosers = true;
};

}  // namespace md::test
