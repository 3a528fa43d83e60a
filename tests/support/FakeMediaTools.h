#pragma once

#include <string>
#include <vector>

#include "conversion/MediaTools.h"

namespace md::test {

// Stream tools that read every file as playable and record what they were asked.
class FakeMediaTools final : public MediaTools {
  public:
    Probe probe(const std::string& path) override {
        probed.push_back(path);
        return probeResult;
    }
    std::string mux(const std::string&, const std::string&, const std::string&) override {
        return "not supported";
    }
    std::string remux(const std::vector<std::string>&, const std::string&, Probe&) override {
        return "not supported";
    }

    Probe probeResult{true, 1'000'000, 1, 1, ""};
    std::vector<std::string> probed;
};

}  // namespace md::test
