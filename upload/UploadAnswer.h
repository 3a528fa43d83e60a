#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace md {

// How a server's answer to a taken-over submission goes back into the page. Stateless;
// callable from any thread.
class UploadAnswer {
  public:
    // Larger answers fail the upload rather than being held in memory and put into a page.
    static constexpr std::int64_t kMaxAnswerBytes = std::int64_t(256) * 1024 * 1024;
    // How far into the text "<html" marks an answer of another type as a page.
    static constexpr std::size_t kHtmlSniffCharacters = 500;

    enum class Route {
        Data,   // handed to the page's evalJSON, then the page reloads
        Frame,  // replaces the document of the form's frame
        Page,   // replaces the page
    };

    // The answer's bytes as UTF-8, read in the charset the answer names (UTF-8 when it names
    // none or one that is not known); bytes that are not valid in it become U+FFFD.
    static std::string toUtf8(std::string_view bytes, std::string_view charset);
    // "text/html" (any case), or "<html" (any case) within the first 500 characters.
    static bool isHtml(std::string_view mimeType, std::string_view utf8Text);
    static Route route(std::string_view mimeType, std::string_view utf8Text,
                       std::string_view frameName);
};

}  // namespace md
