/*
 * Checks byte for byte how a form's posted body is rewritten: the page's own parts stay, except
 * empty ones whose field got a file, then the chosen files follow as parts and a closing delimiter
 * ends it. The tests write files to a temporary folder, pass their paths to MultipartBody::build()
 * with the boundary "B", and read the result back through contents(). Further tests cover the
 * escaping of names, the choice of a nested boundary, files that cannot be opened and lengths past
 * 32 bits.
 */
#include "upload/MultipartBody.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/TempDir.h"

namespace md {
namespace {

// Separates the files of a field that holds several. The tests expect it unless one of the files
// contains it.
constexpr const char* kNested = MultipartBody::kNestedBoundary;

// Reads the whole body into a string. A missing body is recorded as a failure and yields an empty
// string.
std::string contents(const MultipartBody::Built& built) {
    std::string all;
    EXPECT_TRUE(built.body);
    if (built.body) {
        EXPECT_TRUE(built.body->readAll(all));
    }
    return all;
}

TEST(MultipartBodyTest, BoundaryAndClosingDelimiterOfThePagesBody) {
    EXPECT_EQ(MultipartBody::boundaryOf("multipart/form-data; boundary=AbC"), "AbC");
    // The value ends at the next semicolon. A type without a boundary gives nullopt, not an empty
    // string.
    EXPECT_EQ(MultipartBody::boundaryOf("multipart/form-data; boundary=x; charset=a"), "x");
    EXPECT_EQ(MultipartBody::boundaryOf("application/x-www-form-urlencoded"), std::nullopt);
    // The cut falls where the closing delimiter starts: the line break before it stays, and the
    // trailer goes with it. A body that is only the delimiter becomes empty, and one without it
    // comes back unchanged.
    EXPECT_EQ(MultipartBody::withoutClosingDelimiter("--B\r\na\r\n--B--\r\ntrailer", "B"),
              "--B\r\na\r\n");
    EXPECT_EQ(MultipartBody::withoutClosingDelimiter("--B--\r\n", "B"), "");
    EXPECT_EQ(MultipartBody::withoutClosingDelimiter("--B\r\nopen", "B"), "--B\r\nopen");
}

// Golden bytes of the rewritten body for the shapes a form can have.
TEST(MultipartBodyTest, AppendsTheChosenFilesAsTheirExactParts) {
    test::TempDir dir;
    // The explicit length is needed because the content starts with a zero byte. It counts the
    // eight bytes written out plus the literal's own terminating zero. The "--B" inside shows that
    // file content is copied as it is, even where it resembles a delimiter.
    const std::string clip = dir.write("clip.m4a", std::string("\x00\x01\r\n--B\xff", 9));
    const std::string a = dir.write("a.png", "PNG");
    const std::string b = dir.write("b.mp3", "MP3");
    const std::string c = dir.write("c", "C");
    const std::string head = "--B\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\nv\r\n";
    // The .m4a file is expected as application/octet-stream, whereas the .png file further down
    // gets image/png.
    const std::string clipPart =
        "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"clip.m4a\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n" +
        std::string("\x00\x01\r\n--B\xff", 9) + "\r\n";
    const std::string closing = "--B--\r\n\r\n";
    // An empty part for a field that gets no file, so it has to come through unchanged.
    const std::string emptyG =
        "--B\r\nContent-Disposition: form-data; name=\"g\"; filename=\"\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n\r\n";
    struct Case {
        const char* name;
        std::string pageBody;
        std::vector<FileField> fields;
        std::string expected;
    };
    // Each case gives the page's body, the fields with their chosen paths, and the exact result.
    // An empty path or an empty list means nothing was chosen and adds no part. In the case of the
    // page's empty part, both empty parts of "f" go, with or without a content type, but the one
    // holding "x" stays because it has content.
    const std::vector<Case> cases = {
        {"one file", head + "--B--\r\n", {{"f", {clip}}}, head + clipPart + closing},
        {"no closing delimiter", head, {{"f", {clip}}}, head + clipPart + closing},
        {"only the closing delimiter", "--B--\r\n", {{"f", {clip}}}, clipPart + closing},
        {"a field without a choice", head + "--B--", {{"f", {""}}, {"g", {}}}, head + closing},
        // The engine writes an empty part for a file field it was given nothing for: the
        // chosen file takes its place; other fields' parts stay, even ones that look alike.
        {"the page's empty part of the chosen field",
         "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"\"\r\n"
         "Content-Type: application/octet-stream\r\n\r\n\r\n" +
             head + emptyG +
             "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"\"\r\n\r\n\r\n" +
             "--B\r\nContent-Disposition: form-data; name=\"f\"; "
             "filename=\"\"\r\n\r\nx\r\n--B--\r\n",
         {{"f", {clip}}, {"g", {""}}},
         head + emptyG +
             "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"\"\r\n\r\nx\r\n" +
             clipPart + closing},
        {"three files in one field",
         head,
         {{"many", {a, b, c}}},
         head + "--B\r\nContent-Disposition: form-data; name=\"many\"\r\n" +
             "Content-type: multipart/mixed; boundary=" + kNested + "\r\n\r\n" + "--" + kNested +
             "\r\nContent-Disposition: attachment; filename=\"a.png\"\r\n" +
             "Content-Type: image/png\r\n\r\nPNG\r\n" + "--" + kNested +
             "\r\nContent-Disposition: attachment; filename=\"b.mp3\"\r\n" +
             "Content-Type: application/octet-stream\r\n\r\nMP3\r\n" + "--" + kNested +
             "\r\nContent-Disposition: attachment; filename=\"c\"\r\n" +
             "Content-Type: application/octet-stream\r\n\r\nC\r\n" + "--" + kNested + "--\r\n\r\n" +
             closing},
        {"fields in the page's order",
         "",
         {{"z", {c}}, {"a", {c}}},
         "--B\r\nContent-Disposition: form-data; name=\"z\"; filename=\"c\"\r\n"
         "Content-Type: application/octet-stream\r\n\r\nC\r\n"
         "--B\r\nContent-Disposition: form-data; name=\"a\"; filename=\"c\"\r\n"
         "Content-Type: application/octet-stream\r\n\r\nC\r\n" +
             closing},
    };
    for (const Case& c : cases) {
        // The page's closing delimiter comes off first, as build() appends to the body it is given
        // and the new parts would otherwise stand behind the end.
        MultipartBody::Built built = MultipartBody::build(
            MultipartBody::withoutClosingDelimiter(c.pageBody, "B"), "B", c.fields);
        EXPECT_EQ(contents(built), c.expected) << c.name;
        // The announced length has to equal the bytes read, or a receiver relying on it would stop
        // early or wait for more.
        EXPECT_EQ(built.body->length(), static_cast<std::int64_t>(c.expected.size())) << c.name;
    }
}

// A page's field names and Linux file names may hold quotes and line breaks, which would close
// the parameter or start header fields and parts of their own.
TEST(MultipartBodyTest, NamesCannotForgeHeadersOrParts) {
    test::TempDir dir;
    struct Case {
        std::string field;
        std::string file;
        std::string shownField;
        std::string shownFile;
    };
    // A quote becomes %22, a carriage return %0D and a line feed %0A. Apostrophes, other
    // punctuation and bytes that are not valid UTF-8 pass through unchanged, as the last two cases
    // show.
    const std::vector<Case> cases = {
        {"a\"b", "x\"y.txt", "a%22b", "x%22y.txt"},
        {"a\r\nX: 1", "f\r\n--B\r\n.txt", "a%0D%0AX: 1", "f%0D%0A--B%0D%0A.txt"},
        {"it's", "a'+(window.pwned=1)+'.mp4", "it's", "a'+(window.pwned=1)+'.mp4"},
        {"caf\xe9", "\xff\xfe.bin", "caf\xe9", "\xff\xfe.bin"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.write(c.file, "1");
        // With an empty page body the part starts at offset 0, so its header can be compared from
        // there.
        std::string all = contents(MultipartBody::build("", "B", {{c.field, {path}}}));
        const std::string expectedHead = "--B\r\nContent-Disposition: form-data; name=\"" +
                                         c.shownField + "\"; filename=\"" + c.shownFile + "\"\r\n";
        EXPECT_EQ(all.substr(0, expectedHead.size()), expectedHead) << c.file;
        // Exactly the part's own line breaks: 4 in the part, 1 after the content, 2 closing.
        EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 7) << c.file;
        // Naming the same file twice makes a field with several files. Their names stand in the
        // headers of nested parts, which need the same escaping.
        std::string nested = contents(MultipartBody::build("", "B", {{c.field, {path, path}}}));
        EXPECT_NE(nested.find("filename=\"" + c.shownFile + "\"\r\n"), std::string::npos);
    }
}

TEST(MultipartBodyTest, ANestedBoundaryNoFileContains) {
    test::TempDir dir;
    const std::string plain = dir.write("plain.txt", "nothing here");
    // The fixed boundary inside the file, across the scan's piece border too.
    std::string content(1 << 20, 'x');
    // Replaces the last 10 bytes, so the delimiter starts 10 bytes before the 1 MiB mark and runs
    // past it. A scan that looked at each piece alone would miss it.
    content.replace(content.size() - 10, std::string::npos, std::string("--") + kNested);
    const std::string holder = dir.write("holder.txt", content);
    std::vector<std::string> offered = {std::string(27, '-') + "1", std::string(27, '-') + "2"};
    // Holds the first boundary on offer, so that one must be turned down as well and the second
    // taken.
    const std::string third = dir.write("third.txt", "--" + offered[0]);
    size_t asked = 0;
    // Hands out the prepared boundaries in order and counts the requests. at() throws if a third
    // is asked for.
    auto next = [&] { return offered.at(asked++); };
    std::string all =
        contents(MultipartBody::build("", "B", {{"m", {plain, holder, third}}}, next));
    // Two requests: holder.txt rules out the fixed boundary, third.txt the first offer, and no
    // file holds the second.
    EXPECT_EQ(asked, 2u);
    const std::string chosen = offered[1];
    EXPECT_NE(all.find("boundary=" + chosen + "\r\n"), std::string::npos);
    EXPECT_EQ(all.find("boundary=" + std::string(kNested)), std::string::npos);
    // The nested list closes with its own delimiter and an empty line before the outer one closes.
    EXPECT_NE(all.find("--" + chosen + "--\r\n\r\n--B--\r\n\r\n"), std::string::npos);

    // Kept when no file holds it.
    asked = 0;
    all = contents(MultipartBody::build("", "B", {{"m", {plain, plain}}}, next));
    EXPECT_EQ(asked, 0u);
    EXPECT_NE(all.find(std::string("boundary=") + kNested), std::string::npos);
    // A random one has the fixed one's shape.
    const std::string random = MultipartBody::randomBoundary();
    EXPECT_EQ(random.size(), std::string(kNested).size());
    // Like the boundaries offered above, it has exactly 27 dashes before the first other
    // character.
    EXPECT_EQ(random.find_first_not_of('-'), 27u);
}

TEST(MultipartBodyTest, AFileThatCannotBeOpenedStopsTheBodyAndIsNamed) {
    test::TempDir dir;
    const std::string good = dir.write("good", "1");
    // The missing file comes after two readable ones, in the second field, which shows that one
    // bad path anywhere yields no body at all rather than a partial one.
    MultipartBody::Built built =
        MultipartBody::build("", "B", {{"a", {good}}, {"b", {good, dir / "gone"}}});
    EXPECT_FALSE(built.body);
    EXPECT_EQ(built.unreadablePath, dir / "gone");
    // A folder exists but cannot be sent as a file, so it gives no body either.
    built = MultipartBody::build("", "B", {{"a", {dir.path()}}});
    EXPECT_FALSE(built.body);
}

// The length goes past 32 bits without the body being held: a sparse file stands in.
TEST(MultipartBodyTest, TheLengthOfABodyLargerThanFourGigabytes) {
    test::TempDir dir;
    const std::string big = dir.write("big.bin", "");
    // 5 * 2^30 is 5,368,709,120 bytes, above the 4,294,967,296 values that 32 bits can hold.
    const std::int64_t size = std::int64_t(5) << 30;
    ASSERT_EQ(::truncate(big.c_str(), size), 0);
    // The page body is passed as it stands, which is why the expected head begins with "--B"
    // twice.
    MultipartBody::Built built = MultipartBody::build("--B\r\n", "B", {{"f", {big}}});
    ASSERT_TRUE(built.body);
    const std::string head =
        "--B\r\n--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"big.bin\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n";
    // After the file come 2 bytes of line break and the 9 bytes of "--B--\r\n\r\n".
    EXPECT_EQ(built.body->length(), static_cast<std::int64_t>(head.size()) + size + 2 + 9);
    char tail[11];
    // Reads just those last 11 bytes by offset, so the test never has to go through the 5 GB
    // before them.
    ASSERT_EQ(built.body->readAt(built.body->length() - 11, tail, sizeof tail), 11);
    EXPECT_EQ(std::string(tail, 11), "\r\n--B--\r\n\r\n");
}

}  // namespace
}  // namespace md
