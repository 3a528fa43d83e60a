/*
 * Draws a frame with title and buttons over the content area for the screens on the core's modal
 * stack. Clicks and Escape only call the core; the layer itself changes when refresh() next reads
 * the stack. The front of the stack is the screen at the bottom and decides how everything closes,
 * while the back is the one pushed last and gives the title. An event filter on the area keeps the
 * layer at full size and on top.
 */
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
#include "app/Players.h"
#include "app/SettingsScreens.h"

namespace md {
namespace {

// A screen without a title here shows its raw name, so a new screen needs a line of its own.
QString titleOf(const std::string& screen) {
    if (screen == ModalStack::kSettings) return QObject::tr("Settings");
    if (screen == ModalStack::kHelp) return QObject::tr("Help");
    if (screen == ModalStack::kSetPasscode) return QObject::tr("Set Passcode");
    if (screen == ModalStack::kUserAgent) return QObject::tr("User Agent");
    if (screen == ModalStack::kPasscode) return QObject::tr("Passcode");
    if (screen == ModalStack::kMusicPlayer) return QObject::tr("Music");
    if (screen == ModalStack::kBookmarks) return QObject::tr("Bookmarks");
    if (screen == VideoPlayback::kMovieControlsScreen) return QObject::tr("Movie");
    if (screen == BatchPlayViewController::kScreen) return QObject::tr("Batch Play Videos");
    return QString::fromStdString(screen);
}

}  // namespace

ModalLayer::ModalLayer(MainViewController& screen, QWidget& area)
    : QWidget(&area),
      screen_(screen),
      area_(area),
      title_(new QLabel),
      backButton_(new QToolButton),
      helpButton_(new QToolButton),
      doneButton_(new QToolButton),
      body_(new QWidget) {
    setAutoFillBackground(false);
    title_->setTextFormat(Qt::PlainText);
    QFont bold = title_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    title_->setFont(bold);
    backButton_->setText(tr("Back"));
    helpButton_->setText(tr("Help"));
    doneButton_->setText(tr("Done"));
    connect(backButton_, &QToolButton::clicked, this, [this] { screen_.settingsScreens().back(); });
    connect(helpButton_, &QToolButton::clicked, this, [this] { screen_.doInfoHelp(); });
    connect(doneButton_, &QToolButton::clicked, this, [this] { done(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works only while the keyboard focus is inside the layer, which is one reason
    // refresh() moves the focus here on opening.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { done(); });

    auto* bar = new QHBoxLayout;
    bar->addWidget(backButton_);
    bar->addWidget(title_, 1);
    bar->addWidget(helpButton_);
    bar->addWidget(doneButton_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 16);
    column->addLayout(bar);
    column->addWidget(body_, 1);

    // No layout of the area manages the layer, so it has to follow the area's size by watching its
    // events.
    area_.installEventFilter(this);
    setGeometry(area_.rect());
    hide();
}

ModalLayer::~ModalLayer() { area_.removeEventFilter(this); }

void ModalLayer::done() {
    const ModalStack& modal = screen_.modal();
    if (modal.empty()) return;
    // Goes by the bottom screen, not the one in view: with Help pushed onto Settings, Done calls
    // doInfoDone(), while Back goes to settingsScreens(). The reference points into the stack, so
    // it must not be read after the closing calls below, which may change that stack.
    const std::string& shown = modal.screens().front();
    // The players' screens close through their own Done, which stops what they play.
    if (shown == ModalStack::kSettings)
        screen_.doInfoDone();
    else if (shown == ModalStack::kMusicPlayer)
        screen_.players().music().doDone();
    else if (shown == VideoPlayback::kMovieControlsScreen)
        screen_.players().video().dismissMovieControls();
    else if (shown == BatchPlayViewController::kScreen)
        screen_.players().batchChooser().doCancel();
    else
        screen_.dissmissModalViewController();
}

void ModalLayer::refresh() {
    const ModalStack& modal = screen_.modal();
    // A passcode screen at the bottom counts as nothing to show, whatever lies over it.
    if (modal.empty() || modal.screens().front() == ModalStack::kPasscode) {
        if (isVisible()) hide();
        return;
    }
    // With Settings alone the title is "Settings", Back is hidden and Help is shown. With User
    // Agent pushed onto it the title is "User Agent", Back is shown and Help is hidden.
    title_->setText(titleOf(modal.screens().back()));
    backButton_->setVisible(modal.screens().size() > 1);
    // The bookmarks screen's own "Done" ends its editing: the layer's button only closes.
    doneButton_->setText(modal.screens().front() == ModalStack::kBookmarks ? tr("Close")
                                                                           : tr("Done"));
    // Help goes only onto the settings screen itself, never over a screen pushed onto it.
    helpButton_->setVisible(modal.screens().back() == ModalStack::kSettings);
    // Runs only when the layer opens, so a refresh while it is open does not pull the focus out of
    // a field in use. The raise is needed because children added to the area while the layer was
    // hidden lie above it.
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
    // False lets the area handle its events as usual: the layer only watches them.
    return false;
}

// Fills the whole layer with the window colour, so the page beneath does not show through between
// the buttons and the body.
void ModalLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
}

}  // namespace md
