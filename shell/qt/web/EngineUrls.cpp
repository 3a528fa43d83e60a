/*
 * Converts addresses between QUrl and UTF-8 text and works out the Referer for a navigation from
 * the two addresses alone, keeping no state.
 */
#include "shell/qt/web/EngineUrls.h"

namespace md {

std::string encodedUrl(const QUrl& url) { return url.toEncoded().toStdString(); }

QUrl urlFromText(std::string_view text) {
    return QUrl(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

QString engineReferer(const QUrl& from, const QUrl& to) {
    const QString scheme = from.scheme();
    if (scheme != u"http" && scheme != u"https") return {};
    if (scheme == u"https" && to.scheme() != u"https") return {};
    // A port not written in the address reads as -1, so two addresses that both leave it out
    // compare equal here.
    if (from.scheme() == to.scheme() && from.host() == to.host() && from.port() == to.port()) {
        return from.adjusted(QUrl::RemoveFragment | QUrl::RemoveUserInfo)
            .toString(QUrl::FullyEncoded);
    }
    return from.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                         QUrl::RemoveUserInfo)
               .toString(QUrl::FullyEncoded) +
           u'/';
}

}  // namespace md
