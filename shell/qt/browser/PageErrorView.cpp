/*
 * Covers the page area with an error text and a retry button while the current tab reports an
 * error and the files are not shown. refresh() copies the text from the tab's error state and sets
 * the visibility; an event filter on the page area keeps the size.
 */
#include "shell/qt/browser/PageErrorView.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/MainViewController.h"
#include "browser/WebViewController.h"

namespace md {

PageErrorView::PageErrorView(MainViewController& screen, QWidget& pageArea)
    : QWidget(&pageArea),
      screen_(screen),
      title_(new QLabel),
      message_(new QLabel),
      reason_(new QLabel),
      tryAgain_(new QPushButton(tr("Try Again"))) {
    setObjectName(QStringLiteral("pageError"));
    // The page area's own background shows through nothing: the engine's last page stays
    // under this one.
    setAutoFillBackground(true);
    QFont big = title_->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    title_->setFont(big);
    // Plain text keeps markup in an address or a reason from being rendered; a label's default is
    // to guess the format.
    for (QLabel* label : {title_, message_, reason_}) {
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setTextFormat(Qt::PlainText);
    }
    reason_->setForegroundRole(QPalette::PlaceholderText);
    tryAgain_->setDefault(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(48, 48, 48, 48);
    column->setSpacing(12);
    // With a stretch of 1 above and 2 below, 300 spare pixels put 100 above the text.
    column->addStretch(1);
    column->addWidget(title_);
    column->addWidget(message_);
    column->addWidget(reason_);
    column->addSpacing(12);
    column->addWidget(tryAgain_, 0, Qt::AlignLeft);
    column->addStretch(2);

    // The tab is looked up at the click, so the retry goes to the one current then.
    connect(tryAgain_, &QPushButton::clicked, this,
            [this] { screen_.currentWebViewController().tryAgain(); });
    // No layout manages this widget, so it takes the page area's rectangle now and again at each
    // resize.
    pageArea.installEventFilter(this);
    setGeometry(pageArea.rect());
    hide();
}

bool PageErrorView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void PageErrorView::refresh() {
    const WebViewController::PageError& error = screen_.currentWebViewController().pageError();
    const bool shown = error.visible && !screen_.isShowingFiles();
    if (shown) {
        title_->setText(QString::fromStdString(error.title));
        message_->setText(QString::fromStdString(error.message));
        reason_->setText(QString::fromStdString(error.reason));
        reason_->setVisible(!error.reason.empty());
        // Pages added to the area later may lie above this view.
        raise();
    }
    if (shown != isVisible()) setVisible(shown);
}

}  // namespace md
