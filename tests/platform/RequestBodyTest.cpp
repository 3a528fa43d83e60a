/*
 * Checks a request body put together from byte strings and files, read back either whole or from a
 * chosen position. Files are opened when they are appended and read later, so the tests also
 * change them in between.
 */
#include "platform/RequestBody.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/TempDir.h"

namespace md {
namespace {

TEST(RequestBodyTest, ReadsAcrossPiecesFromAnyPosition) {
    test::TempDir dir;
    RequestBody body;
    body.appendBytes("ab");
    ASSERT_TRUE(body.appendFile(dir.write("one", "cdef")));
    ASSERT_TRUE(body.appendFile(dir.write("empty", "")));
    body.appendBytes("g");
    body.appendBytes("h");
    EXPECT_EQ(body.length(), 8);
    std::string all;
    ASSERT_TRUE(body.readAll(all));
    EXPECT_EQ(all, "abcdefgh");
    // The buffer is smaller than the file piece, so reads start and stop inside pieces and cross
    // the empty one. Starting at 5 must give "fgh", and starting at 8, the end, gives 0 at once.
    for (std::int64_t from = 0; from <= 8; ++from) {
        std::string rest;
        char buffer[3];
        for (std::int64_t at = from;;) {
            std::int64_t n = body.readAt(at, buffer, sizeof buffer);
            ASSERT_GE(n, 0);
            if (n == 0) break;
            rest.append(buffer, static_cast<size_t>(n));
            at += n;
        }
        EXPECT_EQ(rest, all.substr(static_cast<size_t>(from))) << from;
    }
}

TEST(RequestBodyTest, RefusesWhatCannotBeOpenedAndFailsOnAFileThatShrank) {
    test::TempDir dir;
    RequestBody body;
    EXPECT_FALSE(body.appendFile(dir / "missing"));
    EXPECT_FALSE(body.appendFile(dir.path()));
    // A refused file adds nothing to the length.
    EXPECT_EQ(body.length(), 0);
    std::string path = dir.write("f", "0123456789");
    ASSERT_TRUE(body.appendFile(path));
    // Removing the name leaves the opened file readable.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    std::string all;
    ASSERT_TRUE(body.readAll(all));
    EXPECT_EQ(all, "0123456789");

    std::string other = dir.write("g", "0123456789");
    RequestBody shrinking;
    ASSERT_TRUE(shrinking.appendFile(other));
    ASSERT_EQ(::truncate(other.c_str(), 4), 0);
    char buffer[16];
    // The length was taken as 10 when the file was appended. The 4 bytes left are delivered, then
    // -1 rather than 0 keeps the cut from passing for the end of the body.
    EXPECT_EQ(shrinking.readAt(0, buffer, sizeof buffer), 4);
    EXPECT_EQ(shrinking.readAt(4, buffer, sizeof buffer), -1);
    EXPECT_FALSE(shrinking.readAll(all));
}

}  // namespace
}  // namespace md
