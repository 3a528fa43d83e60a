#include "shell/qt/web/OwnPageSchemeHandler.h"

#include <QBuffer>
#include <QFile>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <array>

#include "base/BuildSettings.h"

namespace md {

namespace {

// The pages a tab may show from the resources; a fixed list, so no address reaches another
// file of the folder or outside it.
constexpr std::array<const char*, 1> kOwnPages = {build::kStartPageResource};

}  // namespace

OwnPageSchemeHandler::OwnPageSchemeHandler(QString resourcesDir, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), resourcesDir_(std::move(resourcesDir)) {}

void OwnPageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    const QString name = url.path().mid(1);
    for (const char* page : kOwnPages) {
        if (url.host() != QLatin1String("app") || name != QLatin1String(page)) continue;
        QFile file(resourcesDir_ + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly)) break;
        auto* buffer = new QBuffer(job);
        buffer->setData(file.readAll());
        buffer->open(QIODevice::ReadOnly);
        job->reply("text/html", buffer);
        return;
    }
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
}

}  // namespace md
