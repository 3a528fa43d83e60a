/*
 * Holds the plain data side of the loader: an ordered list of header fields searched by name, and
 * the mapping from error numbers to fixed English texts and to a retry verdict. The fields sit in
 * a flat list, so repeated ones keep their order and each lookup walks it from the front. Nothing
 * here locks or touches the network.
 */
#include "platform/UrlLoader.h"

#include <algorithm>
#include <cctype>

namespace md {
namespace {

// The size test comes first because this form of std::equal reads as many characters from b as a
// has. Taking unsigned char keeps bytes above 0x7F within the range std::tolower accepts.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

}  // namespace

std::optional<std::string> HeaderFields::get(std::string_view name) const {
    for (const auto& [key, value] : fields_)
        if (sameName(key, name)) return value;
    return std::nullopt;
}

std::vector<std::string> HeaderFields::getAll(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : fields_)
        if (sameName(key, name)) values.push_back(value);
    return values;
}

// Two "Accept" fields become one, and it moves to the end of the list. The views must not point
// into this object's own fields, which the removal moves or destroys before add() reads them.
void HeaderFields::set(std::string_view name, std::string_view value) {
    remove(name);
    add(name, value);
}

void HeaderFields::add(std::string_view name, std::string_view value) {
    fields_.emplace_back(name, value);
}

void HeaderFields::remove(std::string_view name) {
    std::erase_if(fields_, [&](const auto& field) { return sameName(field.first, name); });
}

// These four are failures to reach the server or to stay connected to it; every other code,
// kUnknown included, counts as final.
bool UrlError::isRetryable() const {
    return code == kTimedOut || code == kCannotConnectToHost || code == kNetworkConnectionLost ||
           code == kCannotFindHost;
}

std::string UrlError::describe(int code, std::string_view host) {
    switch (code) {
        case kCancelled:
            return "The transfer was cancelled.";
        case kBadURL:
            return "The address is not valid.";
        case kTimedOut:
            return "The request timed out.";
        case kUnsupportedURL:
            return "The address uses a scheme that cannot be fetched.";
        case kCannotFindHost:
            return "A server with the specified host name could not be found.";
        case kCannotConnectToHost:
            return "Could not connect to the server.";
        case kNetworkConnectionLost:
            return "The network connection was lost.";
        case kHTTPTooManyRedirects:
            return "The server redirected too many times.";
        case kBadServerResponse:
            return "The server sent an answer that cannot be used.";
        case kUserCancelledAuthentication:
            return "The login was cancelled.";
        case kFileDoesNotExist:
            return "The requested file does not exist on the server.";
        case kNoPermissionsToReadFile:
            return "The server does not allow reading the requested file.";
        case kSecureConnectionFailed:
            return "A secure connection to the server could not be made.";
        case kServerCertificateUntrusted:
            return "The certificate of this server cannot be trusted. The server at \xE2\x80\x9C" +
                   std::string(host) +
                   "\xE2\x80\x9D may be pretending to be another one, which could put your "
                   "information at risk.";
        case kNoTrustedCertificates:
            return "The list of trusted certificate authorities is missing or unreadable, so no "
                   "secure server can be checked. Install the ca-certificates package.";
        // kUnknown has no case of its own and ends here, as does a number that is not one of the
        // constants.
        default:
            return "The transfer failed.";
    }
}

}  // namespace md
