#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace md {

// An absolute address, parsed and normalised by libcurl's URL parser. Immutable value.
// Components come back percent-decoded where noted, as the platform's address type did.
class Url {
  public:
    // Absolute addresses only (a scheme is required). Spaces are accepted and escaped.
    static std::optional<Url> parse(std::string_view text);
    // file:// address of an absolute path, escaped.
    static Url fromFilePath(std::string_view path);
    // Percent-escapes every byte outside the unreserved set and `keep`.
    static std::string escape(std::string_view text, std::string_view keep = "");
    // Decodes %XX sequences; bytes that are not valid escapes are kept as they are.
    static std::string unescape(std::string_view text);
    // The address as it may go out in a request: after the host, every byte an address cannot
    // hold is percent-escaped (controls, space as %20, bytes above 0x7E, " < > \ ^ ` { | },
    // a "#" after the first, a "%" that starts no escape). Escapes, "+" and the rest stay.
    static std::string escapeUnsafe(std::string_view address);

    const std::string& string() const { return text_; }
    std::string scheme() const;  // lower case
    // The host as written (not lower-cased).
    std::string host() const;   // empty when none
    int port() const;           // the explicit port, or -1
    std::string path() const;   // escaped form, "/" when empty
    std::string query() const;  // without "?", empty when none
    std::string fragment() const;

    // Last path component, percent-decoded; "/" for the root.
    std::string lastPathComponent() const;
    // Extension of the last path component without the dot; empty when none.
    std::string pathExtension() const;
    Url deletingLastPathComponent() const;
    // Resolves a relative (or absolute) reference against this address.
    std::optional<Url> resolve(std::string_view reference) const;
    // For file:// addresses: the decoded path.
    std::string filePath() const;

    bool operator==(const Url& other) const { return text_ == other.text_; }

  private:
    explicit Url(std::string text) : text_(std::move(text)) {}
    std::string part(int which, unsigned flags) const;

    std::string text_;
};

}  // namespace md
