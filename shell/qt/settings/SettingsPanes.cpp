/*
 * Builds the settings, Set Passcode and help pages and keeps them in step with the core's three
 * view controllers. A user's change goes out through a control's signal to the matching
 * controller; a controller's onChange comes back to refresh(), which redraws all the pages from
 * the core's values. Drawing must not look like user input, or each redraw would be sent to the
 * core as a new change, so the helpers block signals while they set a value.
 */
#include "shell/qt/settings/SettingsPanes.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "app/ModalStack.h"
#include "app/SettingsScreens.h"

namespace md {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// Sets a field's text unless the user is typing in it.
void showText(QLineEdit* field, const std::string& value) {
    // Text being typed has not reached the core yet, so a redraw caused by another control would
    // wipe it out. A focused field without edits is still updated.
    if (field->hasFocus() && field->isModified()) return;
    QSignalBlocker quiet(field);
    // setText() also clears the modified flag, so leaving the field afterwards doesn't send this
    // value back as an edit.
    field->setText(text(value));
}

// setChecked() emits toggled when the value changes; unblocked, that would call the core's handler
// as if the user had clicked.
void showSwitch(QCheckBox* box, bool on) {
    QSignalBlocker quiet(box);
    box->setChecked(on);
}

}  // namespace

// The pages are built before the callbacks are set, because refresh() touches controls on all of
// them and the pointers are null until then.
SettingsPanes::SettingsPanes(SettingsScreens& screens, QWebEngineProfile* profile, QWidget* parent)
    : QStackedWidget(parent), screens_(screens) {
    settingsPage_ = buildSettings();
    setPasscodePage_ = buildSetPasscode();
    helpPage_ = buildHelp(profile);
    // The stack takes ownership of the pages, and the first one added, the settings, becomes the
    // current one.
    for (QWidget* page : {settingsPage_, setPasscodePage_, helpPage_}) addWidget(page);
    screens_.info().onChange = [this] { refresh(); };
    screens_.setPasscode().onChange = [this] { refresh(); };
    screens_.help().onChange = [this] { refresh(); };
}

SettingsPanes::~SettingsPanes() {
    // The callbacks hold a pointer to this widget, and the screens outlive it.
    screens_.info().onChange = nullptr;
    screens_.setPasscode().onChange = nullptr;
    screens_.help().onChange = nullptr;
}

QWidget* SettingsPanes::buildSettings() {
    auto* page = new QScrollArea;
    page->setWidgetResizable(true);
    page->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* form = new QFormLayout(content);
    version_ = new QLabel;
    form->addRow(version_);

    passcodeSwitch_ = new QCheckBox(tr("Passcode lock"));
    auto* setPasscode = new QPushButton(tr("Set Passcode…"));
    auto* lockRow = new QHBoxLayout;
    lockRow->addWidget(passcodeSwitch_);
    lockRow->addWidget(setPasscode);
    lockRow->addStretch();
    form->addRow(lockRow);
    connect(passcodeSwitch_, &QCheckBox::toggled, this,
            [this](bool on) { screens_.info().passcodeSwitchChanged(on); });
    connect(setPasscode, &QPushButton::clicked, this, [this] { screens_.info().doSetPasscode(); });

    clearOnClose_ = new QCheckBox(tr("Clear browser data when the window is closed or hidden"));
    form->addRow(clearOnClose_);
    connect(clearOnClose_, &QCheckBox::toggled, this,
            [this](bool on) { screens_.info().clearOnCloseChanged(on); });
    auto* clear = new QPushButton(tr("Clear Cache and Cookies…"));
    form->addRow(clear);
    connect(clear, &QPushButton::clicked, this, [this] { screens_.info().clearCacheCookies(); });

    // Makes a text row that sends its value when editing ends, not on each key. editingFinished
    // comes on Enter and again when the focus leaves, so the modified flag decides: type a page
    // and press Enter and it is sent; tab away afterwards and nothing more is.
    auto field = [this, form](const QString& label, InfoSettings::Field which) {
        auto* edit = new QLineEdit;
        form->addRow(label, edit);
        connect(edit, &QLineEdit::editingFinished, this, [this, edit, which] {
            if (!edit->isModified()) return;
            // Cleared before the call: if the core answers with onChange, showText() would skip a
            // field that is still focused and modified, and the core's version of the text
            // wouldn't appear.
            edit->setModified(false);
            screens_.info().textFieldDidEndEditing(which, edit->text().toStdString());
        });
        return edit;
    };
    homePage_ = field(tr("Home page"), InfoSettings::Field::HomePage);
    userAgent_ = field(tr("User agent"), InfoSettings::Field::UserAgent);
    userAgentList_ = new QPushButton(tr("Choose User Agent…"));
    form->addRow(userAgentList_);
    connect(userAgentList_, &QPushButton::clicked, this,
            [this] { screens_.info().changeUserAgent(); });
    extensions_ = field(tr("More download extensions"), InfoSettings::Field::FileExtensions);
    extensions_->setPlaceholderText(tr("for example: mp3, flv, ogg"));

    // Makes a switch row tied to one InfoSettings method. The member pointer is called on
    // screens_.info() at the time of the click, so the rows differ only in label and method.
    auto toggle = [this, form](const QString& label, void (InfoSettings::*changed)(bool)) {
        auto* box = new QCheckBox(label);
        form->addRow(box);
        connect(box, &QCheckBox::toggled, this,
                [this, changed](bool on) { (screens_.info().*changed)(on); });
        return box;
    };
    soundWhenDone_ = toggle(tr("Play a sound when a download is done"),
                            &InfoSettings::soundWhenDoneSwitchChanged);
    hdConvert_ = toggle(tr("Keep high quality when converting videos"),
                        &InfoSettings::hdConvertSwitchChanged);
    hideOpenIn_ = toggle(tr("Hide \"Open In...\" for files"), &InfoSettings::openInSwitchChanged);
    review_ = new QPushButton(tr("Rate Melodrift"));
    form->addRow(review_);
    connect(review_, &QPushButton::clicked, this, [this] { screens_.info().doTellAFriend(); });
    // Handed over once the form is complete; the scroll area then owns the content and every row
    // in it.
    page->setWidget(content);
    return page;
}

QWidget* SettingsPanes::buildSetPasscode() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    setSwitch_ = new QCheckBox(tr("Passcode lock"));
    form->addRow(setSwitch_);
    field_ = new QLineEdit;
    field2_ = new QLineEdit;
    for (QLineEdit* edit : {field_, field2_}) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                  Qt::ImhNoPredictiveText);
    }
    form->addRow(tr("Passcode"), field_);
    form->addRow(tr("Once more"), field2_);
    set_ = new QPushButton(tr("Set"));
    form->addRow(set_);
    connect(setSwitch_, &QCheckBox::toggled, this,
            [this](bool on) { screens_.setPasscode().passcodeSwitchChanged(on); });
    // Sent on each key, unlike the settings' text rows, so the core already holds both entries
    // when Set is pressed. textEdited stays silent when refresh() sets the text.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& value) {
        screens_.setPasscode().setPasscodeField(value.toStdString());
    });
    connect(field2_, &QLineEdit::textEdited, this, [this](const QString& value) {
        screens_.setPasscode().setPasscodeField2(value.toStdString());
    });
    // Enter acts in the second field only, and through the button, so it does nothing while a save
    // has the button disabled.
    connect(field2_, &QLineEdit::returnPressed, set_, &QPushButton::click);
    connect(set_, &QPushButton::clicked, this, [this] { screens_.setPasscode().doSetPasscode(); });
    return page;
}

QWidget* SettingsPanes::buildHelp(QWebEngineProfile* profile) {
    help_ = new QWebEngineView;
    // The page is a child of the view and goes with it, ahead of the profile it uses. Without a
    // profile the view makes a page of its own.
    if (profile) help_->setPage(new QWebEnginePage(profile, help_));
    return help_;
}

// A name other than the two tested shows the settings page. This method hides QWidget::show(), so
// a call without an argument on a SettingsPanes doesn't compile.
void SettingsPanes::show(const std::string& screen) {
    if (screen == ModalStack::kSetPasscode)
        setCurrentWidget(setPasscodePage_);
    else if (screen == ModalStack::kHelp)
        setCurrentWidget(helpPage_);
    else
        setCurrentWidget(settingsPage_);
    // Comes after the switch, because refresh() looks at the current page to decide on the
    // passcode focus.
    refresh();
}

// Redraws the hidden pages too, so a page is up to date when it comes to the front. It runs on any
// controller's change, possibly while the user is typing, so each step has to leave an edit in
// progress alone.
void SettingsPanes::refresh() {
    const InfoSettings& info = screens_.info();
    version_->setText(text(info.versionInfo));
    showSwitch(passcodeSwitch_, info.passcodeSwitch);
    showSwitch(clearOnClose_, info.clearOnCloseSwitch);
    showText(homePage_, info.homePage);
    showText(userAgent_, info.userAgent);
    showText(extensions_, info.fileExtensions);
    showSwitch(soundWhenDone_, info.soundWhenDoneSwitch);
    showSwitch(hdConvert_, info.hdConvertSwitch);
    showSwitch(hideOpenIn_, info.openInSwitch);
    review_->setVisible(info.reviewVisible);

    const SetPasscodeViewController& setPasscode = screens_.setPasscode();
    showSwitch(setSwitch_, setPasscode.passcodeSwitch());
    // Every key typed goes to the core at once, so the core's text is the field's unless the
    // core itself changed it (emptied after a Set, the "unchanged" mask when shown).
    for (auto [edit, value] : {std::pair{field_, &setPasscode.passcodeField()},
                               std::pair{field2_, &setPasscode.passcodeField2()}}) {
        // Equal text is left untouched, since setText() would move the cursor to the end: a digit
        // inserted in the middle of an entry would throw the cursor out of place.
        if (edit->text().toStdString() == *value) continue;
        QSignalBlocker quiet(edit);
        edit->setText(text(*value));
    }
    // Disabled while a save runs, which also stops Enter in the second field from starting
    // another.
    set_->setEnabled(!setPasscode.saving());
    // The first field gets the focus only if neither has it. Typing in the second can itself cause
    // a refresh, and the focus would otherwise jump back in the middle of the entry.
    if (currentWidget() == setPasscodePage_ && setPasscode.firstFieldHasFocus() &&
        !field_->hasFocus() && !field2_->hasFocus())
        field_->setFocus(Qt::OtherFocusReason);

    const HelpViewController& help = screens_.help();
    // The core counts its requests to load the help page, and a load happens when the count
    // differs from the last one seen. When it goes from 0 to 1 the page is loaded once; later
    // refreshes still find 1 and leave the page, with its scroll position, as it is.
    if (help.loads() != helpLoads_) {
        helpLoads_ = help.loads();
        help_->setUrl(QUrl(text(help.page())));
    }
}

}  // namespace md
