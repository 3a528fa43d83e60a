#include "shell/qt/widgets/Artwork.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

// The artwork lives in a static library, whose resource initialiser the linker would drop
// unless something refers to it; this does, outside any namespace as the macro requires.
static void initArtworkResources() { Q_INIT_RESOURCE(artwork); }

namespace md {

QString Artwork::path(std::string_view name) {
    static const bool registered = (initArtworkResources(), true);
    (void)registered;
    QString base = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    // The core names its images as bitmaps; the artwork is drawn as vectors under the same names.
    if (base.endsWith(QLatin1String(".png")) || base.endsWith(QLatin1String(".svg"))) base.chop(4);
    if (base.isEmpty() || base.contains(QLatin1Char('/'))) return {};
    const QString resource = QStringLiteral(":/melodrift/images/") + base + QStringLiteral(".svg");
    return QFile::exists(resource) ? resource : QString();
}

QSize Artwork::naturalSize(std::string_view name) {
    const QString resource = path(name);
    if (resource.isEmpty()) return {};
    return QSvgRenderer(resource).defaultSize();
}

QPixmap Artwork::pixmap(std::string_view name, QSize size, qreal devicePixelRatio) {
    const QString resource = path(name);
    if (resource.isEmpty()) return {};
    QSvgRenderer renderer(resource);
    if (!renderer.isValid()) return {};
    if (size.isEmpty()) size = renderer.defaultSize();
    QPixmap image(size * devicePixelRatio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QIcon Artwork::icon(std::string_view name) {
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        const QPixmap image = pixmap(name, {}, ratio);
        if (image.isNull()) return {};
        icon.addPixmap(image);
    }
    return icon;
}

}  // namespace md
