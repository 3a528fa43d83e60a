/*
 * Parses, takes apart and rebuilds addresses with libcurl's URL API. A Url keeps only its text,
 * and each accessor parses that text again through handleFor, so there is no handle to share or
 * keep in step. Methods that change an address edit a temporary handle and build a new Url from
 * what it prints. The escape helpers work on plain bytes without libcurl.
 */
#include "platform/Url.h"

#include <curl/curl.h>

#include <memory>

namespace md {
namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

// Accept any scheme (pagelift:, mdx:), spaces and other bytes browsers tolerate; guess nothing.
constexpr unsigned kSetFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;

// Takes over a string allocated by libcurl, which has to be released with curl_free; null gives an
// empty string.
std::string takeString(char* s) {
    std::string out = s ? s : "";
    curl_free(s);
    return out;
}

// Null when the handle cannot be allocated or the text does not parse, so callers make one check
// for both.
UrlHandle handleFor(const std::string& text) {
    UrlHandle h(curl_url());
    if (!h || curl_url_set(h.get(), CURLUPART_URL, text.c_str(), kSetFlags) != CURLUE_OK) return {};
    return h;
}

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    // libcurl takes a C string and would silently drop whatever follows a NUL.
    if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
    UrlHandle h = handleFor(std::string(text));
    if (!h) return std::nullopt;
    char* out = nullptr;
    if (curl_url_get(h.get(), CURLUPART_URL, &out, 0) != CURLUE_OK) return std::nullopt;
    return Url(takeString(out));
}

Url Url::fromFilePath(std::string_view path) { return Url("file://" + escape(path, "/")); }

// Works byte by byte, so a two-byte UTF-8 letter gives two escapes. "%" is escaped too unless
// `keep` has it, so text that is already escaped gets escaped twice.
std::string Url::escape(std::string_view text, std::string_view keep) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (isUnreserved(c) || keep.find(static_cast<char>(c)) != std::string_view::npos) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// Unlike escape(), leaves delimiters and complete escapes alone, so a second pass changes nothing.
std::string Url::escapeUnsafe(std::string_view address) {
    static const char* hex = "0123456789ABCDEF";
    static constexpr std::string_view kUnsafe = "\"<>\\^`{|}";
    // The scheme and host stay as written: a host is never percent-escaped.
    std::size_t start = 0;
    if (std::size_t sep = address.find("://"); sep != std::string_view::npos) {
        start = address.find_first_of("/?#", sep + 3);
        if (start == std::string_view::npos) return std::string(address);
    }
    std::string out(address.substr(0, start));
    bool inFragment = false;
    for (std::size_t i = start; i < address.size(); ++i) {
        auto c = static_cast<unsigned char>(address[i]);
        bool unsafe = c <= 0x20 || c >= 0x7F || kUnsafe.find(static_cast<char>(c)) != kUnsafe.npos;
        // A percent sign stays only before two hex digits: "%20" is kept, "100%" becomes "100%25".
        if (c == '%')
            unsafe = i + 2 >= address.size() || hexValue(address[i + 1]) < 0 ||
                     hexValue(address[i + 2]) < 0;
        // The first "#" opens the fragment; later ones are data and become "%23".
        if (c == '#') {
            unsafe = inFragment;
            inFragment = true;
        }
        if (unsafe) {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// Decodes once, from left to right: "%2541" gives "%41". Incomplete or non-hex escapes are copied
// as they are, and "+" stays a plus.
std::string Url::unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]);
            int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// An absent part and a failed parse both come back as an empty string.
std::string Url::part(int which, unsigned flags) const {
    UrlHandle h = handleFor(text_);
    if (!h) return {};
    char* out = nullptr;
    if (curl_url_get(h.get(), static_cast<CURLUPart>(which), &out, flags) != CURLUE_OK) return {};
    return takeString(out);
}

std::string Url::scheme() const { return part(CURLUPART_SCHEME, 0); }
std::string Url::host() const { return part(CURLUPART_HOST, 0); }

// Only a port written in the address counts: without one the result is -1, not the scheme's
// default.
int Url::port() const {
    std::string p = part(CURLUPART_PORT, 0);
    if (p.empty()) return -1;
    return std::atoi(p.c_str());
}

std::string Url::path() const {
    std::string p = part(CURLUPART_PATH, 0);
    return p.empty() ? "/" : p;
}

std::string Url::query() const { return part(CURLUPART_QUERY, 0); }
std::string Url::fragment() const { return part(CURLUPART_FRAGMENT, 0); }

std::string Url::lastPathComponent() const {
    std::string p = path();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p == "/") return p;
    // Unescaped only after the split, so an escaped slash stays inside the name: "/a/b%2Fc/" gives
    // "b/c".
    return unescape(p.substr(p.rfind('/') + 1));
}

// Takes what follows the last dot: "b.tar.gz" gives "gz", ".profile" gives "profile", and a name
// ending in a dot gives an empty string.
std::string Url::pathExtension() const {
    std::string last = lastPathComponent();
    size_t dot = last.rfind('.');
    if (dot == std::string::npos || last == "/") return {};
    return last.substr(dot + 1);
}

Url Url::deletingLastPathComponent() const {
    std::string p = path();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    // The parent keeps its trailing slash so that it still reads as a directory when resolved
    // against: "/a/b/" is first cut to "/a/b", then gives "/a/".
    std::string parent = slash == std::string::npos || slash == 0 ? "/" : p.substr(0, slash + 1);
    UrlHandle h = handleFor(text_);
    if (!h) return *this;
    curl_url_set(h.get(), CURLUPART_PATH, parent.c_str(), 0);
    // Setting a part to null removes it; the old query and fragment belonged to the component just
    // dropped.
    curl_url_set(h.get(), CURLUPART_QUERY, nullptr, 0);
    curl_url_set(h.get(), CURLUPART_FRAGMENT, nullptr, 0);
    char* out = nullptr;
    if (curl_url_get(h.get(), CURLUPART_URL, &out, 0) != CURLUE_OK) return *this;
    return Url(takeString(out));
}

std::optional<Url> Url::resolve(std::string_view reference) const {
    if (reference.find('\0') != std::string_view::npos) return std::nullopt;
    UrlHandle h = handleFor(text_);
    if (!h) return std::nullopt;
    if (curl_url_set(h.get(), CURLUPART_URL, std::string(reference).c_str(), kSetFlags) !=
        CURLUE_OK)
        return std::nullopt;
    char* out = nullptr;
    if (curl_url_get(h.get(), CURLUPART_URL, &out, 0) != CURLUE_OK) return std::nullopt;
    return Url(takeString(out));
}

// Undoes fromFilePath; the scheme is not checked, so the caller must know this is a file address.
std::string Url::filePath() const { return unescape(part(CURLUPART_PATH, 0)); }

}  // namespace md
