#include "shell/qt/window/MainWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace md {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      modes_(new QStackedWidget),
      pageArea_(new QStackedWidget),
      filesArea_(new QLabel(tr("Files"))) {
    setWindowTitle(QStringLiteral("Melodrift"));
    auto* placeholder = static_cast<QLabel*>(filesArea_.data());
    placeholder->setTextFormat(Qt::PlainText);
    placeholder->setAlignment(Qt::AlignCenter);
    modes_->addWidget(pageArea_);
    modes_->addWidget(filesArea_);
    setCentralWidget(modes_);
    resize(1024, 768);
}

MainWindow::~MainWindow() {
    // The pages belong to their web views, which may outlive the window.
    while (pageArea_->count() > 0) {
        QWidget* page = pageArea_->widget(0);
        pageArea_->removeWidget(page);
        page->setParent(nullptr);
    }
}

QWidget& MainWindow::contentArea() { return *modes_; }

void MainWindow::showPage(QWidget* page) {
    if (!page || pageArea_->indexOf(page) < 0) return;
    pageArea_->setCurrentWidget(page);
    page->show();
}

void MainWindow::setFilesArea(QWidget* files) {
    if (!files || files == filesArea_) return;
    const bool shown = showsFiles();
    if (filesArea_) {
        modes_->removeWidget(filesArea_);
        delete filesArea_;
    }
    filesArea_ = files;
    modes_->addWidget(filesArea_);
    showFiles(shown);
}

void MainWindow::showFiles(bool files) {
    modes_->setCurrentWidget(files && filesArea_ ? filesArea_.data()
                                                 : static_cast<QWidget*>(pageArea_));
}

bool MainWindow::showsFiles() const { return filesArea_ && modes_->currentWidget() == filesArea_; }

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closeGuard_ && !closeGuard_()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::setControls(QWidget* top, QWidget* panel) {
    takeCentralWidget();
    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(top);
    column->addWidget(modes_, 1);
    column->addWidget(panel);
    setCentralWidget(central);
}

}  // namespace md
