/*
 * Matches one announced load against outgoing requests by address and adds its header fields, with
 * "Referer" narrowed on the way.
 */
#include "shell/qt/web/OwnLoadFields.h"

#include <QByteArray>
#include <QString>

#include "shell/qt/web/EngineUrls.h"

namespace md {

void OwnLoadFields::expect(const QUrl& url, const HeaderFields& fields) {
    url_ = url;
    fields_ = fields;
}

void OwnLoadFields::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
        info.requestUrl() != url_) {
        return;
    }
    for (const auto& [name, value] : fields_.all()) {
        QByteArray text = QByteArray::fromStdString(value);
        if (QByteArray::fromStdString(name).compare("Referer", Qt::CaseInsensitive) == 0) {
            text = engineReferer(QUrl(QString::fromUtf8(text)), url_).toUtf8();
            // An empty referer means none may be sent, so the field is left out.
            if (text.isEmpty()) continue;
        }
        info.setHttpHeader(QByteArray::fromStdString(name), text);
    }
    // With the address cleared, later requests pass untouched until expect() is called again.
    url_.clear();
}

}  // namespace md
