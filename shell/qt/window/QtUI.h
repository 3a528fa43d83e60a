#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <string_view>

#include "platform/UI.h"

class QWidget;

namespace md {

class IdleInhibitor;
class LauncherBadge;

// The user-interface port on Qt widgets. Main thread only.
//
// Alerts and sheets are window-modal dialogs of `window` (see ChoiceDialog); the pasteboard is
// the system clipboard; the network indicator is a state the window shows as a spinner; the
// badge and the idle timer go to the desktop's services. The window, badge and inhibitor are
// owned by the caller and outlive this object.
class QtUI final : public QObject, public UI {
    Q_OBJECT

  public:
    // Decides whether an address may leave the application, before the desktop is asked to open
    // it; the default lets every address go. Local files never go, whatever the policy says.
    using ElsewherePolicy = std::function<bool(std::string_view url)>;

    QtUI(QWidget* window, LauncherBadge& badge, IdleInhibitor& idle, QObject* parent = nullptr);

    void setElsewherePolicy(ElsewherePolicy policy) { elsewherePolicy_ = std::move(policy); }

    void show(Choice choice) override;
    void setIdleTimerDisabled(bool disabled) override;
    void setNetworkActivityIndicatorVisible(bool visible) override;
    void setBadgeNumber(int number) override;
    void copyToPasteboard(std::string_view text) override;
    bool openUrlElsewhere(std::string_view url) override;
    void playSystemSound(std::string_view resourceName) override;

    bool networkActivityIndicatorVisible() const { return networkIndicator_; }

  signals:
    // The window shows or hides its spinner.
    void networkActivityIndicatorChanged(bool visible);

  private:
    QPointer<QWidget> window_;
    LauncherBadge& badge_;
    IdleInhibitor& idle_;
    ElsewherePolicy elsewherePolicy_;
    bool networkIndicator_ = false;
};

}  // namespace md
