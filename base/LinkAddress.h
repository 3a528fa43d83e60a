#pragma once

#include <string>
#include <string_view>

namespace md {

// A generic address split into its parts without copying or validating anything: the views
// point into the text given to the constructor, which must outlive this object. Accepts any
// bytes, so link text cut from a page can always be taken apart; a text without a scheme is a
// relative reference (path, query and fragment only). Callable from any thread.
class LinkAddress {
  public:
    explicit LinkAddress(std::string_view text);

    std::string_view scheme() const { return scheme_; }  // as written; empty when none
    std::string_view host() const { return host_; }      // as written, IPv6 with brackets
    std::string_view port() const { return port_; }      // digits after the host; may be empty
    std::string_view path() const { return path_; }      // escaped, as written; may be empty
    std::string_view query() const { return query_; }    // without "?"
    bool hasQuery() const { return hasQuery_; }
    std::string_view fragment() const { return fragment_; }

    bool hasSchemeAndHost() const { return !scheme_.empty() && !host_.empty(); }
    // LinkAddress(text).hasSchemeAndHost(), without looking at the rest of the text.
    static bool isAbsolute(std::string_view text);

    // Upper-cased extension of the path's last component (percent-decoded, trailing slashes
    // and ";parameters" ignored); empty when it has none.
    std::string upperPathExtension() const;
    // Upper-cased extension of the query string taken as a path: the text after the last "."
    // of its last "/"-separated part ("file=clip.mp4" gives "MP4"). Empty without a query.
    std::string upperQueryExtension() const;

    // The extension of `path` taken as a path, upper-cased (ASCII letters only).
    static std::string upperExtensionOfPath(std::string_view path);
    // True when the host, compared in ASCII lower case and without a trailing root dot, ends
    // with `domain` (itself lower case). An empty host never does.
    static bool hostEndsWith(std::string_view host, std::string_view domain);

  private:
    std::string_view scheme_;
    std::string_view host_;
    std::string_view port_;
    std::string_view path_;
    std::string_view query_;
    std::string_view fragment_;
    bool hasQuery_ = false;
};

}  // namespace md
