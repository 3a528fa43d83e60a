#pragma once

#include <gtest/gtest.h>

#include "tests/qt/WebViewHarness.h"

namespace md::test {

// A suite whose tests share one engine profile: made before the suite's first test, dropped
// after its last.
class SharedProfileSuite : public testing::Test {
  protected:
    static void SetUpTestSuite() { shared_ = new SharedProfile; }
    static void TearDownTestSuite() {
        delete shared_;
        shared_ = nullptr;
    }

    inline static SharedProfile* shared_ = nullptr;
};

}  // namespace md::test
