/*
 * Lays a passcode prompt over the window and links it to the controller in both directions. Typed
 * text and button presses go to the controller as they happen; its onChange calls refresh(), which
 * brings the field, the buttons and the focus in line with its state. The cover occupies the
 * controller's single onChange slot, so a controller can serve one cover at a time. A filter on
 * the window's events keeps the cover at full size and in front.
 */
#include "shell/qt/settings/PasscodeCover.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "settings/PasscodeViewController.h"

namespace md {

PasscodeCover::PasscodeCover(PasscodeViewController& controller, QWidget& window)
    : QWidget(&window),
      controller_(controller),
      window_(window),
      name_(new QLabel),
      field_(new QLineEdit),
      ok_(new QPushButton(tr("OK"))),
      quit_(new QPushButton(tr("Quit"))) {
    setObjectName(QStringLiteral("passcodeCover"));
    name_->setText(QString::fromStdString(controller_.appName));
    name_->setAlignment(Qt::AlignCenter);
    QFont big = name_->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 2);
    name_->setFont(big);
    field_->setEchoMode(QLineEdit::Password);
    field_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    field_->setPlaceholderText(tr("Passcode"));
    field_->setMaximumWidth(320);
    ok_->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(quit_);
    buttons->addWidget(ok_);
    buttons->addStretch();
    auto* column = new QVBoxLayout(this);
    column->addStretch(2);
    column->addWidget(name_);
    column->addSpacing(16);
    column->addWidget(field_, 0, Qt::AlignHCenter);
    column->addLayout(buttons);
    column->addStretch(3);

    // textEdited comes from the user's editing alone, so emptying the field in refresh() isn't
    // sent back as an entry.
    connect(field_, &QLineEdit::textEdited, this,
            [this](const QString& entry) { controller_.setPasscodeField(entry.toStdString()); });
    // Enter goes through the button, so it has no effect while a check has the button disabled.
    connect(field_, &QLineEdit::returnPressed, ok_, &QPushButton::click);
    connect(ok_, &QPushButton::clicked, this, [this] { controller_.doOK(); });
    connect(quit_, &QPushButton::clicked, this, [this] { controller_.doQuit(); });
    controller_.onChange = [this] { refresh(); };

    window_.installEventFilter(this);
    setGeometry(window_.rect());
    hide();
}

PasscodeCover::~PasscodeCover() {
    // The callback holds a pointer to this cover, and the controller lives on after it.
    controller_.onChange = nullptr;
    window_.removeEventFilter(this);
}

void PasscodeCover::setUp(bool up) {
    if (up == isVisible()) {
        // Already up, but a sibling may have been raised above it in the meantime.
        if (up) raise();
        refresh();
        return;
    }
    if (up) {
        setGeometry(window_.rect());
        show();
        raise();
    } else {
        hide();
    }
    // Must follow show(), since refresh() returns early on a hidden cover.
    refresh();
}

void PasscodeCover::refresh() {
    if (!isVisible()) return;
    // The core empties the field after every entry.
    if (controller_.passcodeField().empty() && !field_->text().isEmpty()) {
        QSignalBlocker quiet(field_);
        field_->clear();
    }
    const bool checking = controller_.checking();
    ok_->setEnabled(!checking);
    field_->setEnabled(!checking);
    // The field is enabled above before it is given the focus, as a disabled widget can't take it.
    if (!checking && controller_.fieldHasFocus()) field_->setFocus(Qt::OtherFocusReason);
}

bool PasscodeCover::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &window_) return false;
    if (event->type() == QEvent::Resize) setGeometry(window_.rect());
    // Whatever the window adds later still lies below the cover.
    if (event->type() == QEvent::ChildAdded && isVisible()) raise();
    // The events are only watched; the window still handles them itself.
    return false;
}

void PasscodeCover::paintEvent(QPaintEvent*) {
    // A plain child widget doesn't fill its own background, so without this the window's contents
    // would show between the controls.
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
}

}  // namespace md
