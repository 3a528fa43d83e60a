#pragma once

#include <QStackedWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWebEngineProfile;
class QWebEngineView;

namespace md {

class SettingsScreens;

// The screens of the settings layer, one page each: the settings, Set Passcode and the help
// page. Shows the page of the screen on top of the settings' stack and draws the core's view
// state; every control hands its change straight to the core. Main thread only; the screens
// and the profile (which serves the help page) must outlive it.
class SettingsPanes final : public QStackedWidget {
    Q_OBJECT

  public:
    SettingsPanes(SettingsScreens& screens, QWebEngineProfile* profile, QWidget* parent = nullptr);
    ~SettingsPanes() override;

    // Shows the page of `screen` (a name of ModalStack) and redraws it.
    void show(const std::string& screen);
    void refresh();

  private:
    QWidget* buildSettings();
    QWidget* buildSetPasscode();
    QWidget* buildHelp(QWebEngineProfile* profile);

    SettingsScreens& screens_;
    QWidget* settingsPage_;
    QWidget* setPasscodePage_;
    QWidget* helpPage_;
    QLabel* version_ = nullptr;
    QCheckBox* passcodeSwitch_ = nullptr;
    QCheckBox* clearOnClose_ = nullptr;
    QLineEdit* homePage_ = nullptr;
    QLineEdit* userAgent_ = nullptr;
    QPushButton* userAgentList_ = nullptr;
    QLineEdit* extensions_ = nullptr;
    QCheckBox* soundWhenDone_ = nullptr;
    QCheckBox* hdConvert_ = nullptr;
    QCheckBox* hideOpenIn_ = nullptr;
    QPushButton* review_ = nullptr;
    QCheckBox* setSwitch_ = nullptr;
    QLineEdit* field_ = nullptr;
    QLineEdit* field2_ = nullptr;
    QPushButton* set_ = nullptr;
    QWebEngineView* help_ = nullptr;
    int helpLoads_ = 0;
};

}  // namespace md
