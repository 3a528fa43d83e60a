#include "shell/qt/window/AppMenu.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QToolButton>

#include "app/MainViewController.h"
#include "shell/qt/window/AboutDialog.h"
#include "shell/qt/window/KeyboardShortcuts.h"

namespace md {

AppMenu::AppMenu(MainViewController& screen, QWidget& window)
    : screen_(screen), window_(window), button_(new QToolButton), menu_(new QMenu(button_)) {
    button_->setIcon(QIcon::fromTheme(QStringLiteral("open-menu-symbolic"),
                                      QIcon::fromTheme(QStringLiteral("application-menu"))));
    if (button_->icon().isNull()) button_->setText(QStringLiteral("\u2630"));
    button_->setToolTip(tr("Main menu"));
    button_->setAccessibleName(tr("Main menu"));
    button_->setAutoRaise(true);
    button_->setPopupMode(QToolButton::InstantPopup);
    button_->setMenu(menu_);
    add(tr("Settings"), {QKeySequence(Qt::CTRL | Qt::Key_Comma)}, &AppMenu::settings);
    // One sequence only: Qt matches Ctrl+Shift+/ to it on layouts where "?" is Shift+/, and a
    // second sequence matching the same keys would make the action ambiguous and silent.
    add(tr("Keyboard Shortcuts"), {QKeySequence(Qt::CTRL | Qt::Key_Question)},
        &AppMenu::showShortcuts);
    add(tr("Help"), {QKeySequence(Qt::Key_F1)}, &AppMenu::help);
    add(tr("About Melodrift"), {}, &AppMenu::about);
    menu_->addSeparator();
    add(tr("Quit"), {QKeySequence(Qt::CTRL | Qt::Key_Q)}, &AppMenu::quit);
}

AppMenu::~AppMenu() {
    for (QAction* action : menu_->actions()) window_.removeAction(action);
    delete button_;
}

QAction* AppMenu::add(const QString& title, const QList<QKeySequence>& keys,
                      void (AppMenu::*act)()) {
    QAction* action = menu_->addAction(title);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, act);
    // On the window too, so that the keys work while the menu is closed.
    window_.addAction(action);
    return action;
}

void AppMenu::settings() { screen_.doInfo(); }

void AppMenu::help() {
    screen_.doInfo();
    screen_.doInfoHelp();
}

void AppMenu::showShortcuts() {
    if (!shortcuts_) shortcuts_ = new KeyboardShortcuts(&window_);
    shortcuts_->show();
    shortcuts_->raise();
    shortcuts_->activateWindow();
}

void AppMenu::about() { (new AboutDialog(&window_))->open(); }

void AppMenu::quit() { window_.close(); }

}  // namespace md
