/*
 * Copies the text through, putting the decoded form in place of each http or https address.
 */
#include "shell/qt/widgets/ReadableAddresses.h"

#include <QRegularExpression>
#include <QUrl>

namespace md {

QString readableAddresses(const QString& text) {
    static const QRegularExpression address(QStringLiteral("https?://\\S+"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString result;
    qsizetype from = 0;
    for (const QRegularExpressionMatch& match : address.globalMatch(text)) {
        result += text.mid(from, match.capturedStart() - from);
        const QUrl url(match.captured(), QUrl::StrictMode);
        // An address the strict parser refuses, such as one with a stray "%", stays as written.
        result += url.isValid() ? url.toDisplayString(QUrl::PrettyDecoded) : match.captured();
        from = match.capturedEnd();
    }
    return result + text.mid(from);
}

}  // namespace md
