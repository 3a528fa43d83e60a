#include "shell/qt/window/QtUI.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QUrl>
#include <QWidget>

#include "shell/qt/system/IdleInhibitor.h"
#include "shell/qt/system/LauncherBadge.h"
#include "shell/qt/window/ChoiceDialog.h"

namespace md {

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
