/*
 * Nests two stacks: the outer one, modes_, switches between the page area and the files pane, the
 * inner one, pageArea_, between the tabs' pages. Changing the page therefore does not leave the
 * files pane, and showing the files does not lose the current page. setControls() later moves the
 * outer stack into a column between the caller's widgets. The window deletes a files pane it
 * replaces, but hands the pages back unparented when it goes.
 */
#include "shell/qt/window/MainWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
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
    // The status strip shows only while it has something to say.
    statusBar()->hide();
    // When the time given to showMessage() runs out the message changes to an empty one, which
    // hides the strip again.
    connect(statusBar(), &QStatusBar::messageChanged, this,
            [this](const QString& message) { statusBar()->setVisible(!message.isEmpty()); });
}

void MainWindow::showNotice(const QString& text) {
    statusBar()->show();
    statusBar()->showMessage(text, kNoticeMs);
}

MainWindow::~MainWindow() {
    // The pages belong to their web views, which may outlive the window.
    while (pageArea_->count() > 0) {
        QWidget* page = pageArea_->widget(0);
        pageArea_->removeWidget(page);
        // removeWidget() leaves the stack as the page's parent, so without this the window would
        // delete the page along with its own children.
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
    // The same pane given twice must stop here, or it would be deleted below and then added.
    if (!files || files == filesArea_) return;
    // Read before the old pane goes: removing the current widget makes the stack switch to
    // another, and the answer would be lost.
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
    // Without a guard the window simply closes.
    if (closeGuard_ && !closeGuard_()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::setControls(QWidget* top, QWidget* panel) {
    // setCentralWidget() deletes the widget it replaces, so modes_ is taken out first and comes
    // back inside the new column.
    takeCentralWidget();
    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(top);
    // The links panel takes its share of a taller window, and the user can move the border.
    auto* split = new QSplitter(Qt::Vertical);
    split->setChildrenCollapsible(false);
    split->addWidget(modes_);
    split->addWidget(panel);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    column->addWidget(split, 1);
    setCentralWidget(central);
}

}  // namespace md
