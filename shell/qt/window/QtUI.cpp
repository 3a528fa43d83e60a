#include "shell/qt/window/QtUI.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QEvent>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "shell/qt/system/IdleInhibitor.h"
#include "shell/qt/system/LauncherBadge.h"
#include "shell/qt/window/ChoiceDialog.h"

namespace md {
namespace {

// Keeps a choice shown over another dialog up when that dialog goes first: the core often
// raises an alert from a dialog's answer and then closes the dialog (a taken name), and the
// alert, a child of it, would go with it unseen. Hidden, the dialog hands the choice on to the
// window.
class OutlivesParent final : public QObject {
  public:
    OutlivesParent(ChoiceDialog* choice, QWidget* parent, QWidget* window)
        : QObject(choice), choice_(choice), parent_(parent), window_(window) {
        parent->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != parent_ || event->type() != QEvent::Hide || !window_) return false;
        parent_->removeEventFilter(this);
        ChoiceDialog* choice = choice_;
        QWidget* window = window_;
        // Re-parenting hides the choice; it opens again at once over the window.
        choice->setParent(window, choice->windowFlags());
        deleteLater();
        choice->open();
        return false;
    }

  private:
    ChoiceDialog* choice_;
    QPointer<QWidget> parent_;
    QPointer<QWidget> window_;
};

}  // namespace

QtUI::QtUI(QWidget* window, LauncherBadge& badge, IdleInhibitor& idle, QObject* parent)
    : QObject(parent), window_(window), badge_(badge), idle_(idle) {}

void QtUI::show(Choice choice) {
    // A choice raised while the window is being torn down has nobody to answer it.
    if (window_.isNull()) return;
    // A choice raised while another dialog of the window waits for its answer goes over that
    // dialog: given to the window, it would sit behind it while the window manager keeps the
    // keyboard with the dialog underneath, and Return would answer the wrong question.
    QWidget* parent = window_;
    QWidget* modal = QApplication::activeModalWidget();
    for (QWidget* above = modal; above; above = above->parentWidget()) {
        if (above == window_) {
            parent = modal;
            break;
        }
    }
    auto* dialog = new ChoiceDialog(parent, std::move(choice));
    if (parent != window_) new OutlivesParent(dialog, parent, window_);
    dialog->open();
}

void QtUI::setIdleTimerDisabled(bool disabled) { idle_.setInhibited(disabled); }

void QtUI::setNetworkActivityIndicatorVisible(bool visible) {
    if (visible == networkIndicator_) return;
    networkIndicator_ = visible;
    emit networkActivityIndicatorChanged(visible);
}

void QtUI::setBadgeNumber(int number) { badge_.setCount(number); }

void QtUI::copyToPasteboard(std::string_view text) {
    QApplication::clipboard()->setText(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

bool QtUI::openUrlElsewhere(std::string_view url) {
    if (elsewherePolicy_ && !elsewherePolicy_(url)) return false;
    const QUrl address(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())));
    // A local file handed to the desktop would be opened — or run — by whatever claims its type;
    // a page never gets to do that.
    if (!address.isValid() || address.scheme().isEmpty() || address.isLocalFile()) return false;
    return QDesktopServices::openUrl(address);
}

void QtUI::playSystemSound(std::string_view) { QApplication::beep(); }

}  // namespace md
