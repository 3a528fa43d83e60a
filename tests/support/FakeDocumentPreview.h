#pragma once

#include <string>
#include <vector>

#include "platform/DocumentPreview.h"

namespace md::test {

// Records previewed files; `canPreview` decides the answer.
class FakeDocumentPreview final : public DocumentPreview {
  public:
    bool presentPreview(const std::string& path) override {
        previewed.push_back(path);
        return canPreview;
    }

    bool canPreview = true;
    std::vector<std::string> previewed;
};

}  // namespace md::test
