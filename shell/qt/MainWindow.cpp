/*
 * Keeps the web views' pages in one stacked widget, at first the whole window and after
 * setControls the middle of a layout with controls above and beside it. Closing is put to an
 * optional guard.
 */
#include "shell/qt/MainWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace md {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), pageArea_(new QStackedWidget) {
    setWindowTitle(QStringLiteral("Melodrift"));
    setCentralWidget(pageArea_);
    resize(1024, 768);
}

MainWindow::~MainWindow() {
    // The pages belong to their web views, which may outlive the window.
    while (pageArea_->count() > 0) {
        QWidget* page = pageArea_->widget(0);
        pageArea_->removeWidget(page);
        // removeWidget leaves the stack as the page's parent, which would delete the page along
        // with itself.
        page->setParent(nullptr);
    }
}

void MainWindow::showPage(QWidget* page) {
    if (!page || pageArea_->indexOf(page) < 0) return;
    pageArea_->setCurrentWidget(page);
    page->show();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closeGuard_ && !closeGuard_()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::setControls(QWidget* top, QWidget* side) {
    // Gives the page area back undeleted, so it can move into the new layout.
    takeCentralWidget();
    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(top);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(pageArea_, 1);
    row->addWidget(side);
    column->addLayout(row, 1);
    setCentralWidget(central);
}

}  // namespace md
