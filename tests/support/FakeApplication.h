#pragma once

#include <vector>

#include "platform/Application.h"

namespace md::test {

// Records the exit statuses the core asked for; the test goes on running.
class FakeApplication final : public Application {
  public:
    void terminate(int status) override { terminated.push_back(status); }

    std::vector<int> terminated;
};

}  // namespace md::test
