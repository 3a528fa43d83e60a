#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RequestBody.h"

namespace md {

// One file field of a form and the absolute paths chosen for it, in choice order. A field
// without a choice holds one empty path.
struct FileField {
    std::string name;
    std::vector<std::string> paths;
};

// The rewritten body of a page's multipart submission: the page's own parts, then one part per
// chosen file (a field with several files as one nested multipart/mixed part), then the closing
// delimiter. Files are opened while the body is built and streamed when it is sent. Stateless;
// callable from any thread.
class MultipartBody {
  public:
    // The boundary of nested multiple-file parts, kept unless a file of the field contains it.
    static constexpr const char* kNestedBoundary =
        "---------------------------168072824752491622650073";

    struct Built {
        // None when a chosen file could not be opened; `unreadablePath` names it.
        std::shared_ptr<const RequestBody> body;
        std::string unreadablePath;
    };

    // The text after "boundary=" up to the first ";" or the end; none without "boundary=".
    static std::optional<std::string> boundaryOf(std::string_view contentType);
    // The page's body up to (without) its first closing delimiter "--" + boundary + "--"; the
    // whole body when there is none.
    static std::string_view withoutClosingDelimiter(std::string_view body,
                                                    std::string_view boundary);
    // The page's body without the parts the engine wrote for the file fields `names` left
    // empty (`filename=""`, no content): the chosen files are appended in their stead, and a
    // receiver that keeps the first part of a name would otherwise see no file.
    static std::string withoutEmptyFileParts(std::string_view body, std::string_view boundary,
                                             const std::vector<std::string>& names);
    // A field or file name as it may stand inside a quoted header parameter: `"`, CR and LF
    // become %22, %0D and %0A, as browsers write them; other bytes are kept as they are.
    static std::string quotedName(std::string_view name);

    // The page's body (already cut, its empty parts of the chosen fields dropped) followed by
    // the file parts and the closing delimiter
    // with `boundary`. `newBoundary` gives a fresh nested boundary when the fixed one occurs in
    // a file of a multiple-file field (a random one when empty).
    static Built build(std::string_view pageBody, std::string_view boundary,
                       const std::vector<FileField>& fields,
                       const std::function<std::string()>& newBoundary = {});

    // A fresh boundary in the nested boundary's shape: 27 hyphens and 24 random digits.
    static std::string randomBoundary();
    // Whether the file holds `text` anywhere; false also when it cannot be read to its end.
    static bool fileContains(const RequestBody::File& file, std::string_view text);
};

}  // namespace md
