#include "shell/qt/window/ModalLayer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/MainViewController.h"

namespace md {
namespace {

QString titleOf(const std::string& screen) {
    if (screen == ModalStack::kSettings) return QObject::tr("Settings");
    if (screen == ModalStack::kHelp) return QObject::tr("Help");
    if (screen == ModalStack::kPasscode) return QObject::tr("Passcode");
    if (screen == ModalStack::kMusicPlayer) return QObject::tr("Music");
    if (screen == ModalStack::kBookmarks) return QObject::tr("Bookmarks");
    return QString::fromStdString(screen);
}

}  // namespace

ModalLayer::ModalLayer(MainViewController& screen, QWidget& area)
    : QWidget(&area),
      screen_(screen),
      area_(area),
      title_(new QLabel),
      helpButton_(new QToolButton),
      doneButton_(new QToolButton),
      body_(new QWidget) {
    setAutoFillBackground(false);
    title_->setTextFormat(Qt::PlainText);
    QFont bold = title_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    title_->setFont(bold);
    helpButton_->setText(tr("Help"));
    doneButton_->setText(tr("Done"));
    connect(helpButton_, &QToolButton::clicked, this, [this] { screen_.doInfoHelp(); });
    connect(doneButton_, &QToolButton::clicked, this, [this] { done(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { done(); });

    auto* bar = new QHBoxLayout;
    bar->addWidget(title_, 1);
    bar->addWidget(helpButton_);
    bar->addWidget(doneButton_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 16);
    column->addLayout(bar);
    column->addWidget(body_, 1);

    area_.installEventFilter(this);
    setGeometry(area_.rect());
    hide();
}

ModalLayer::~ModalLayer() { area_.removeEventFilter(this); }

void ModalLayer::done() {
    const ModalStack& modal = screen_.modal();
    if (modal.empty()) return;
    if (modal.screens().front() == ModalStack::kSettings)
        screen_.doInfoDone();
    else
        screen_.dissmissModalViewController();
}

void ModalLayer::refresh() {
    const ModalStack& modal = screen_.modal();
    if (modal.empty()) {
        if (isVisible()) hide();
        return;
    }
    title_->setText(titleOf(modal.screens().back()));
    helpButton_->setVisible(modal.screens().front() == ModalStack::kSettings &&
                            !modal.contains(ModalStack::kHelp));
    if (!isVisible()) {
        setGeometry(area_.rect());
        show();
        raise();
        doneButton_->setFocus(Qt::OtherFocusReason);
    }
}

bool ModalLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &area_ && event->type() == QEvent::Resize) setGeometry(area_.rect());
    // The layer stays on top of whatever the area shows next.
    if (watched == &area_ && event->type() == QEvent::ChildAdded && isVisible()) raise();
    return false;
}

void ModalLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
}

}  // namespace md
