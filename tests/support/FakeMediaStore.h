#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/MediaStore.h"

namespace md::test {

// A media store that takes the files the test names and keeps each save pending until the test
// answers it with finish().
class FakeMediaStore final : public MediaStore {
  public:
    bool isCompatible(const std::string& path) override { return compatible.count(path) > 0; }
    void saveVideo(const std::string& path, Done done) override {
        pending.push_back({path, std::move(done)});
        handedOver.push_back(path);
    }
    // Reports the oldest pending save of `path`; false when none is pending.
    bool finish(const std::string& path, bool ok) {
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            if (it->path != path) continue;
            Done done = std::move(it->done);
            pending.erase(it);
            if (done) done(ok);
            return true;
        }
        return false;
    }

    struct Save {
        std::string path;
        Done done;
    };
    std::set<std::string> compatible;
    std::vector<Save> pending;
    std::vector<std::string> handedOver;
};

}  // namespace md::test
