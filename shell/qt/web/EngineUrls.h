#pragma once

#include <QString>
#include <QUrl>
#include <string>
#include <string_view>

namespace md {

// Addresses between the engine's QUrl and the port's text, and the engine's referer policy,
// shared by the pieces of the web view. Pure functions; any thread.

// The address as the port carries it: percent-encoded.
std::string encodedUrl(const QUrl& url);
QUrl urlFromText(std::string_view text);

// The "Referer" the engine sends for a navigation from `from` to `to` under its default
// policy: the whole address within one origin, only the origin across origins, nothing from a
// secure page to an insecure one or from a page that is not on the web. Empty: none.
QString engineReferer(const QUrl& from, const QUrl& to);

}  // namespace md
