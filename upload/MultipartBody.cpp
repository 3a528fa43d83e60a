/*
 * Rebuilds a page's multipart form body with the chosen files added. build drops the page's empty
 * file parts for fields that now have a file, then appends the files of each field and the closing
 * delimiter. The page body must therefore come in without its own closing delimiter, which
 * withoutClosingDelimiter cuts off. One path makes a plain part, several make a nested
 * multipart/mixed part. Files are attached as open file objects and not copied into strings.
 */
#include "upload/MultipartBody.h"

#include <algorithm>
#include <random>

#include "browser/FileExtensionConverter.h"

namespace md {
namespace {

constexpr const char* kCrLf = "\r\n";
// Fresh nested boundaries tried before giving up on a field whose files hold every one.
constexpr int kBoundaryAttempts = 16;
constexpr std::size_t kScanPiece = 1 << 20;

std::string lastComponent(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Looks up the text after the last dot, "gz" for "a.tar.gz"; a name without a dot is looked up as
// an empty extension.
std::string mimeTypeOf(const std::string& fileName) {
    std::size_t dot = fileName.find_last_of('.');
    return FileExtensionConverter::toMIMEType(
        dot == std::string::npos ? std::string_view() : std::string_view(fileName).substr(dot + 1));
}

struct Opened {
    std::string name;  // last path component
    std::shared_ptr<const RequestBody::File> file;
};

}  // namespace

std::optional<std::string> MultipartBody::boundaryOf(std::string_view contentType) {
    constexpr std::string_view kKey = "boundary=";
    std::size_t at = contentType.find(kKey);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = contentType.substr(at + kKey.size());
    // Without a ";" the find gives npos and the whole rest is taken. "boundary=abc; x=y" gives
    // "abc".
    return std::string(rest.substr(0, rest.find(';')));
}

std::string_view MultipartBody::withoutClosingDelimiter(std::string_view body,
                                                        std::string_view boundary) {
    std::string closing = "--" + std::string(boundary) + "--";
    std::size_t at = body.find(closing);
    // The line break before the delimiter stays, so the next part can begin right at the cut.
    return at == std::string_view::npos ? body : body.substr(0, at);
}

std::string MultipartBody::withoutEmptyFileParts(std::string_view body, std::string_view boundary,
                                                 const std::vector<std::string>& names) {
    const std::string delimiter = "--" + std::string(boundary) + kCrLf;
    // A part starts at a delimiter at the start of the body or of a line.
    auto nextPart = [&](std::size_t from) {
        for (std::size_t at = body.find(delimiter, from); at != std::string_view::npos;
             at = body.find(delimiter, at + 1)) {
            if (at == 0 || (at >= 2 && body.substr(at - 2, 2) == kCrLf)) return at;
        }
        // The body's size stands for "no further part" and ends the loop below.
        return body.size();
    };
    auto isEmptyFilePart = [&](std::string_view part) {
        for (const std::string& name : names) {
            // The name is escaped the same way as in the parts build writes, so callers pass it
            // raw.
            const std::string head = delimiter + "Content-Disposition: form-data; name=\"" +
                                     quotedName(name) + "\"; filename=\"\"" + kCrLf;
            if (part.substr(0, head.size()) != head) continue;
            const std::string_view rest = part.substr(head.size());
            if (rest == "\r\n\r\n") return true;
            constexpr std::string_view kType = "Content-Type: ";
            constexpr std::string_view kEnd = "\r\n\r\n\r\n";
            // Three line breaks end the type line, the headers and the empty content. The size
            // test, 14 + 6 characters, keeps the two matches from overlapping, and the search for
            // earlier line breaks keeps a part whose real content merely ends in blank lines.
            if (rest.size() >= kType.size() + kEnd.size() &&
                rest.substr(0, kType.size()) == kType &&
                rest.substr(rest.size() - kEnd.size()) == kEnd &&
                rest.substr(0, rest.size() - kEnd.size()).find_first_of("\r\n") ==
                    std::string_view::npos)
                return true;
        }
        return false;
    };
    std::string kept;
    std::size_t start = nextPart(0);
    kept.append(body.substr(0, start));
    while (start < body.size()) {
        const std::size_t end = nextPart(start + delimiter.size());
        const std::string_view part = body.substr(start, end - start);
        if (!isEmptyFilePart(part)) kept.append(part);
        start = end;
    }
    return kept;
}

// Keeps a quote or line break in a name from ending the header value early: a"b becomes a%22b. A
// percent sign passes unchanged.
std::string MultipartBody::quotedName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out.push_back(c);
    }
    return out;
}

// Gives 27 dashes and 24 digits, 51 characters, within the 70 that MIME allows for a boundary.
std::string MultipartBody::randomBoundary() {
    std::random_device device;
    std::uniform_int_distribution<int> digit(0, 9);
    std::string boundary(27, '-');
    for (int i = 0; i < 24; ++i) boundary.push_back(static_cast<char>('0' + digit(device)));
    return boundary;
}

bool MultipartBody::fileContains(const RequestBody::File& file, std::string_view text) {
    // Also protects the text.size() - 1 below from wrapping around.
    if (text.empty()) return true;
    std::string window;
    std::string piece(kScanPiece, '\0');
    for (std::int64_t at = 0; at < file.length();) {
        std::int64_t n = file.readAt(at, piece.data(), piece.size());
        if (n <= 0) return false;
        at += n;
        // Keep the tail of the previous piece so a match across two pieces is found.
        std::size_t keep = std::min(window.size(), text.size() - 1);
        window.erase(0, window.size() - keep);
        window.append(piece.data(), static_cast<std::size_t>(n));
        if (window.find(text) != std::string::npos) return true;
    }
    return false;
}

MultipartBody::Built MultipartBody::build(std::string_view pageBody, std::string_view boundary,
                                          const std::vector<FileField>& fields,
                                          const std::function<std::string()>& newBoundary) {
    Built built;
    auto body = std::make_shared<RequestBody>();
    std::vector<std::string> chosen;
    // A field with only empty paths is not listed here, so the page's empty part for it stays in
    // the body.
    for (const FileField& field : fields)
        if (std::any_of(field.paths.begin(), field.paths.end(),
                        [](const std::string& path) { return !path.empty(); }))
            chosen.push_back(field.name);
    body->appendBytes(withoutEmptyFileParts(pageBody, boundary, chosen));
    const std::string b(boundary);
    for (const FileField& field : fields) {
        const std::string name = quotedName(field.name);
        std::vector<Opened> opened;
        for (const std::string& path : field.paths) {
            std::string fileName = lastComponent(path);
            // An empty path is a field left without a choice; a path ending in "/" names no file.
            if (path.empty() || (field.paths.size() != 1 && fileName.empty())) continue;
            auto file = RequestBody::File::open(path);
            if (!file) {
                // built.body is assigned only at the very end, so a failure returns the path
                // without a half-built body.
                built.unreadablePath = path;
                return built;
            }
            opened.push_back({fileName, std::move(file)});
        }
        if (opened.empty()) continue;
        // The paths given are counted, not the files opened: two paths of which one is empty still
        // make a nested part, with one file in it.
        if (field.paths.size() == 1) {
            const Opened& one = opened.front();
            body->appendBytes("--" + b + kCrLf + "Content-Disposition: form-data; name=\"" + name +
                              "\"; filename=\"" + quotedName(one.name) + "\"" + kCrLf +
                              "Content-Type: " + mimeTypeOf(one.name) + kCrLf + kCrLf);
            body->appendFile(one.file);
            body->appendBytes(kCrLf);
            continue;
        }
        // A file holding the nested delimiter would be split there by the receiver.
        std::string nested = kNestedBoundary;
        auto containsNested = [&] {
            return std::any_of(opened.begin(), opened.end(), [&](const Opened& o) {
                return fileContains(*o.file, "--" + nested);
            });
        };
        // The standard boundary is tested first, then up to 16 fresh ones, so at most 17 rounds of
        // scanning. The lambda sees nested by reference and thus tests the current one.
        for (int attempt = 0; containsNested(); ++attempt) {
            if (attempt == kBoundaryAttempts) {
                built.unreadablePath = field.paths.front();
                return built;
            }
            nested = newBoundary ? newBoundary() : randomBoundary();
        }
        body->appendBytes("--" + b + kCrLf + "Content-Disposition: form-data; name=\"" + name +
                          "\"" + kCrLf + "Content-type: multipart/mixed; boundary=" + nested +
                          kCrLf + kCrLf);
        for (const Opened& o : opened) {
            body->appendBytes("--" + nested + kCrLf +
                              "Content-Disposition: attachment; filename=\"" + quotedName(o.name) +
                              "\"" + kCrLf + "Content-Type: " + mimeTypeOf(o.name) + kCrLf + kCrLf);
            body->appendFile(o.file);
            body->appendBytes(kCrLf);
        }
        // The first line break ends the nested closing line; the second belongs to the outer
        // delimiter that follows.
        body->appendBytes("--" + nested + "--" + kCrLf + kCrLf);
    }
    body->appendBytes("--" + b + "--" + kCrLf + kCrLf);
    built.body = std::move(body);
    return built;
}

}  // namespace md
