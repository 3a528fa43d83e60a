/*
 * Puts a view into a window of its own and, in a separate call, saves that window's picture if an
 * environment variable asks for it.
 */
#include "tests/qt/ViewSnapshot.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

namespace md::test {

QWidget* showForSnapshot(QWidget& view, int width) {
    auto* window = new QWidget;
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(&view);
    layout->addStretch(1);
    // The height hint comes from the layout, so the view has to be added first.
    window->resize(width, window->sizeHint().height());
    window->show();
    QApplication::processEvents();
    return window;
}

void saveSnapshot(QWidget& window, const char* name) {
    const QString folder = qEnvironmentVariable("MELODRIFT_SNAPSHOT_DIR");
    if (folder.isEmpty()) return;
    QApplication::processEvents();
    window.grab().save(QDir(folder).filePath(QString::fromUtf8(name) + QStringLiteral(".png")));
}

}  // namespace md::test
