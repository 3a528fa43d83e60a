/*
 * Checks how withEngineProcessModel completes a string of engine flags: it appends
 * --process-per-site, unless the flags already choose a process model, in which case they come
 * back unchanged.
 */
#include "shell/qt/web/EngineProcesses.h"

#include <gtest/gtest.h>

namespace md::test {
namespace {

TEST(EngineProcessesTest, AddsTheProcessModelUnlessTheFlagsChooseOne) {
    const QByteArray model = "--process-per-site";
    struct Case {
        const char* flags;
        QByteArray expected;
    };
    // Empty flags give the model alone, with no space before it. Blanks at either end are trimmed
    // before the model is joined on, while the three spaces between two flags stay as typed.
    const Case cases[] = {
        {"", model},
        {"--disable-gpu", "--disable-gpu " + model},
        {"  --disable-gpu   --lang=en ", "--disable-gpu   --lang=en " + model},
        // A flag whose name only begins like a process model's is no choice of one.
        {"--disable-site-isolation-for-policy", "--disable-site-isolation-for-policy " + model},
        {"--single-process", "--single-process"},
        {"--disable-gpu --process-per-tab", "--disable-gpu --process-per-tab"},
        {"--renderer-process-limit=4 --disable-gpu", "--renderer-process-limit=4 --disable-gpu"},
        {"--disable-site-isolation-trials", "--disable-site-isolation-trials"},
        {"--site-per-process", "--site-per-process"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(withEngineProcessModel(c.flags).toStdString(), c.expected.toStdString());
    }
}

}  // namespace
}  // namespace md::test
