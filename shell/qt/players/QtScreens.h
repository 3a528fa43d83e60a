#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "platform/Screens.h"

class QScreen;
class QWidget;

namespace md {

class SettingsStore;

// The displays as QGuiApplication reports them, the main window's first. An external screen is
// used only when asked for (`external`: any other screen when empty, else the one of that
// name), so a desktop with two monitors is not taken over by starting the application.
// Main thread only; the window must outlive it.
class QtScreens final : public QObject, public Screens {
    Q_OBJECT

  public:
    QtScreens(QWidget& window, std::optional<QString> external);

    // The screen asked for on the command line (`--external-screen[=NAME]`), else the one in
    // the settings; none when neither asks.
    static std::optional<QString> externalChoice(std::optional<QString> commandLine,
                                                 const SettingsStore& settings);

    std::vector<Screen> screens() const override;
    void setHandlers(Handlers handlers) override { handlers_ = std::move(handlers); }
    // The screen of that name; null when it is gone.
    static QScreen* screenNamed(const std::string& name);

  private:
    bool usable(const QScreen* screen) const;
    static Screen describe(const QScreen* screen);

    QPointer<QWidget> window_;
    std::optional<QString> external_;
    Handlers handlers_;
};

}  // namespace md
