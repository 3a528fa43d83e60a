#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QToolButton>

class QAction;
class QMenu;
class QWidget;

namespace md {

class KeyboardShortcuts;
class MainViewController;

// The application menu behind the header bar's menu button: Settings, Keyboard Shortcuts, Help,
// About Melodrift and Quit, each with its key, which works anywhere in the window. Quit closes
// the window, so the quit question comes first when downloads run. Main thread only; the screen
// and the window outlive it.
class AppMenu final : public QObject {
    Q_OBJECT

  public:
    AppMenu(MainViewController& screen, QWidget& window);
    ~AppMenu() override;

    // The menu button, for the header bar (the caller's layout takes it over).
    QToolButton* button() const { return button_; }
    QMenu* menu() const { return menu_; }
    // Opens the Keyboard Shortcuts window, or raises the one open.
    void showShortcuts();

  private:
    QAction* add(const QString& title, const QList<QKeySequence>& keys, void (AppMenu::*act)());
    void settings();
    void help();
    void about();
    void quit();

    MainViewController& screen_;
    QWidget& window_;
    QPointer<QToolButton> button_;
    QMenu* menu_;
    QPointer<KeyboardShortcuts> shortcuts_;
};

}  // namespace md
