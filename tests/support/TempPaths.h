#pragma once

#include <string>

#include "platform/Paths.h"

namespace md::test {

// The application's folders inside a test's temporary folder (created when asked for), with the
// source tree's resources.
class TempPaths final : public Paths {
  public:
    explicit TempPaths(std::string base) : base_(std::move(base)) {}

    std::string documents() const override { return make("Documents"); }
    std::string library() const override { return make("Library"); }
    std::string temporary() const override { return make("tmp"); }
    std::string caches() const override { return make("Caches"); }
    std::string config() const override { return make("config"); }
    std::string videos() const override { return make("Videos/Melodrift"); }
    std::string resources() const override;

  private:
    std::string make(const std::string& name) const;

    std::string base_;
};

}  // namespace md::test
