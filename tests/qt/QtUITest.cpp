// The user-interface port on Qt: alerts and sheets as window-modal dialogs with their buttons in
// order and the keyboard answering them, plain texts, and the small services beside them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>

#include "shell/qt/system/IdleInhibitor.h"
#include "shell/qt/system/LauncherBadge.h"
#include "shell/qt/window/ChoiceDialog.h"
#include "shell/qt/window/QtUI.h"
#include "tests/qt/FakeDesktopBus.h"
#include "tests/qt/WebViewHarness.h"

namespace md::test {
namespace {

// A window with its UI port; the choices it shows are answered into `answers`.
struct Screen {
    // Declared before ui, which is built from the window, the badge and the inhibitor: members are
    // constructed in this order and destroyed in reverse, so these three exist before ui and go
    // after it.
    QWidget window;
    LauncherBadge badge{noBus()};
    IdleInhibitor idle{noBus()};
    QtUI ui{&window, badge, idle};
    std::vector<ChoiceAnswer> answers;

    Screen() { window.show(); }

    // Replaces any onAnswer the caller set, so that answers land in `answers`. The choice is taken
    // by value and can be shown again by the caller. The search goes through nested children too,
    // so a dialog stacked on another is found, and the last match is taken as the newest; nullptr
    // means that no dialog was made.
    ChoiceDialog* show(Choice choice) {
        choice.onAnswer = [this](const ChoiceAnswer& answer) { answers.push_back(answer); };
        ui.show(std::move(choice));
        const auto dialogs = window.findChildren<ChoiceDialog*>();
        return dialogs.isEmpty() ? nullptr : dialogs.back();
    }
};

// Gives the texts in the order of dialog.buttons(), so an index into the result is also an index
// into the buttons. A button stored as "Save && Quit" comes out as "Save & Quit".
std::vector<std::string> texts(const ChoiceDialog& dialog) {
    std::vector<std::string> all;
    for (const QPushButton* button : dialog.buttons()) {
        // What the user reads: "&&" is a drawn "&".
        all.push_back(
            button->text().replace(QStringLiteral("&&"), QStringLiteral("&")).toStdString());
    }
    return all;
}

// Both events are delivered directly to the target, whatever has the focus, and sendEvent returns
// after they were handled, so an answer can be checked right after the call. The target must
// outlive the key press, since the release goes to it as well.
void press(QWidget* target, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &up);
}

// An empty cancel or destructive text stands for no such button. The fixed tag 7 is what the
// answers are expected to bring back.
Choice choice(Choice::Style style, std::string cancel, std::vector<std::string> buttons,
              std::string destructive = {}) {
    Choice c;
    c.style = style;
    c.tag = 7;
    c.title = "Title";
    c.cancelButton = std::move(cancel);
    c.buttons = std::move(buttons);
    c.destructiveButton = std::move(destructive);
    return c;
}

// Each row is played twice, once with Escape and once with Return, each time on a new Screen
// because an answer uses the dialog up.
TEST(QtUITest, ButtonsHaveTheirRolesAndTheKeysAnswerThem) {
    using Style = Choice::Style;
    struct Case {
        const char* name;
        Choice choice;
        // The buttons with the roles by which the platform places them.
        std::vector<std::pair<std::string, QDialogButtonBox::ButtonRole>> roles;
        std::optional<std::pair<int, std::string>> onEscape;  // none: Escape does nothing
        // The index counts within the choice's own buttons, not within the dialog: for "alert" the
        // dialog holds Cancel and Quit, yet Quit answers 0. The cancel button answers kCancel.
        std::pair<int, std::string> onReturn;
    };
    // The rows fix which button Return picks: the first ordinary button if there is one, otherwise
    // the cancel button. "confirm delete" therefore answers Cancel on Return, so a destructive
    // button is not reached by a stray key.
    const Case cases[] = {
        {"alert",
         choice(Style::Alert, "Cancel", {"Quit"}),
         {{"Cancel", QDialogButtonBox::RejectRole}, {"Quit", QDialogButtonBox::AcceptRole}},
         std::pair{ChoiceAnswer::kCancel, std::string("Cancel")},
         {0, "Quit"}},
        {"alert, all kinds",
         choice(Style::Alert, "Cancel", {"Save", "Open"}, "Delete"),
         {{"Cancel", QDialogButtonBox::RejectRole},
          {"Save", QDialogButtonBox::AcceptRole},
          {"Open", QDialogButtonBox::AcceptRole},
          {"Delete", QDialogButtonBox::DestructiveRole}},
         std::pair{ChoiceAnswer::kCancel, std::string("Cancel")},
         {0, "Save"}},
        {"one button",
         choice(Style::Alert, "OK", {}),
         {{"OK", QDialogButtonBox::RejectRole}},
         std::pair{ChoiceAnswer::kCancel, std::string("OK")},
         {ChoiceAnswer::kCancel, "OK"}},
        {"confirm delete",
         choice(Style::Alert, "Cancel", {}, "Delete"),
         {{"Cancel", QDialogButtonBox::RejectRole}, {"Delete", QDialogButtonBox::DestructiveRole}},
         std::pair{ChoiceAnswer::kCancel, std::string("Cancel")},
         {ChoiceAnswer::kCancel, "Cancel"}},
        {"sheet",
         choice(Style::Sheet, "Cancel", {"Play", "Convert to Music"}, "Delete"),
         {{"Cancel", QDialogButtonBox::RejectRole},
          {"Play", QDialogButtonBox::AcceptRole},
          {"Convert to Music", QDialogButtonBox::AcceptRole},
          {"Delete", QDialogButtonBox::DestructiveRole}},
         std::pair{ChoiceAnswer::kCancel, std::string("Cancel")},
         {0, "Play"}},
        {"no cancel button",
         choice(Style::Sheet, "", {"Yes", "No"}),
         {{"Yes", QDialogButtonBox::AcceptRole}, {"No", QDialogButtonBox::AcceptRole}},
         std::nullopt,
         {0, "Yes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int key : {Qt::Key_Escape, Qt::Key_Return}) {
            Screen screen;
            ChoiceDialog* dialog = screen.show(c.choice);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->parentWidget(), &screen.window);
            EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
            EXPECT_TRUE(dialog->isVisible());
            // A question of the window: no minimise or maximise button.
            const Qt::WindowFlags flags = dialog->windowFlags();
            EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
            EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
            std::vector<std::pair<std::string, QDialogButtonBox::ButtonRole>> roles;
            const std::vector<std::string> shown = texts(*dialog);
            // texts() walked the same list, so the i-th text belongs to the i-th button and can be
            // paired with its role.
            for (std::size_t i = 0; i < shown.size(); ++i)
                roles.emplace_back(shown[i], dialog->buttonBox()->buttonRole(dialog->buttons()[i]));
            EXPECT_EQ(roles, c.roles);
            // A sheet stacks its buttons in a column, an alert sets them in a row.
            EXPECT_EQ(dialog->buttonBox()->orientation(),
                      c.choice.style == Style::Sheet ? Qt::Vertical : Qt::Horizontal);

            press(dialog, key);
            // Wrapping onReturn in an optional gives both branches one type; an empty result can
            // come from onEscape alone.
            const auto expected = key == Qt::Key_Escape ? c.onEscape : std::optional(c.onReturn);
            // Without a cancel button Escape must leave the question open and unanswered. The loop
            // then goes on to Return, which does have an answer.
            if (!expected) {
                EXPECT_TRUE(screen.answers.empty());
                EXPECT_TRUE(dialog->isVisible());
                continue;
            }
            // No event loop runs between the key and this check, so the answer must have been
            // given while the key was handled.
            ASSERT_EQ(screen.answers.size(), 1u);
            EXPECT_EQ(screen.answers[0].index, expected->first);
            EXPECT_EQ(screen.answers[0].button, expected->second);
            EXPECT_EQ(screen.answers[0].tag, 7);
            // The dialog is hidden by now but still has to exist, as it is read here; its deletion
            // comes later from the event loop, where the QPointer turns null.
            EXPECT_FALSE(dialog->isVisible());
            // Answered once, and the dialog goes away.
            QPointer<ChoiceDialog> gone(dialog);
            EXPECT_TRUE(waitUntil([&] { return gone.isNull(); }));
            // Checked again after the deletion, because closing and destroying the dialog must not
            // count as a second answer, such as a cancel.
            EXPECT_EQ(screen.answers.size(), 1u);
        }
    }
}

// Answers carry the field texts in field order, whether the dialog was confirmed or cancelled.
TEST(QtUITest, ClickingAButtonAnswersItWithTheFieldTexts) {
    Screen screen;
    Choice login = choice(Choice::Style::Alert, "Cancel", {"Log In"});
    // The three values are the placeholder, the initial text and whether the input is masked.
    login.textFields = {{"User Name", "anna", false}, {"Password", "", true}};
    ChoiceDialog* dialog = screen.show(login);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->fields().size(), 2u);
    EXPECT_EQ(dialog->fields()[0]->text(), QStringLiteral("anna"));
    EXPECT_EQ(dialog->fields()[0]->placeholderText(), QStringLiteral("User Name"));
    EXPECT_EQ(dialog->fields()[0]->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(dialog->fields()[1]->echoMode(), QLineEdit::Password);

    dialog->fields()[1]->setText(QStringLiteral("s3cret"));
    // Return inside a field answers the default button, not the field's own button.
    press(dialog->fields()[1], Qt::Key_Return);
    ASSERT_EQ(screen.answers.size(), 1u);
    EXPECT_EQ(screen.answers[0].button, "Log In");
    EXPECT_EQ(screen.answers[0].texts, (std::vector<std::string>{"anna", "s3cret"}));

    // The same choice is shown again: what was typed into the first dialog did not flow back into
    // it, so the password starts empty and the cancelled answer carries "anna" and "".
    ChoiceDialog* second = screen.show(login);
    second->buttons()[0]->click();  // Cancel
    ASSERT_EQ(screen.answers.size(), 2u);
    EXPECT_TRUE(screen.answers[1].cancelled());
    EXPECT_EQ(screen.answers[1].texts, (std::vector<std::string>{"anna", ""}));
}

// The screen that showed a choice takes it down from code: it closes and answers nothing, and a
// handle used after an answer does nothing.
TEST(QtUITest, AChoiceClosedFromCodeGoesWithoutAnAnswer) {
    Screen screen;
    Choice question = choice(Choice::Style::Alert, "Cancel", {"OK"});
    // Set by hand because this test calls showClosable() directly, not through Screen::show(),
    // which would install the recording.
    question.onAnswer = [&screen](const ChoiceAnswer& answer) { screen.answers.push_back(answer); };
    std::shared_ptr<ChoiceCloser> closer = screen.ui.showClosable(question);
    QPointer<ChoiceDialog> dialog = screen.window.findChildren<ChoiceDialog*>().back();
    ASSERT_TRUE(dialog && dialog->isVisible());
    closer->close();
    // Both outcomes count as closed: the dialog may already be deleted or just be hidden.
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); }));
    EXPECT_TRUE(screen.answers.empty());

    closer = screen.ui.showClosable(question);
    // The closed first dialog may still be among the children, so the last one is taken. Index 1
    // is OK, since Cancel stands at 0.
    screen.window.findChildren<ChoiceDialog*>().back()->buttons()[1]->click();
    ASSERT_EQ(screen.answers.size(), 1u);
    // The second handle now belongs to an answered dialog. Closing it must neither answer again
    // nor add a cancel.
    closer->close();
    EXPECT_EQ(screen.answers.size(), 1u);
}

// A choice raised while another waits goes over it, so that the keys reach the newer one; once
// it is answered the older one still takes its own answer.
TEST(QtUITest, AChoiceRaisedOverAnotherStacksOnIt) {
    Screen screen;
    ChoiceDialog* question = screen.show(choice(Choice::Style::Sheet, "Cancel", {"Save"}));
    ASSERT_NE(question, nullptr);
    // The first dialog has to be the active modal widget before the second is raised, as the
    // second is expected to take it as its parent.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeModalWidget() == question; }));
    ChoiceDialog* terms = screen.show(choice(Choice::Style::Alert, "", {"Accept Terms"}));
    ASSERT_NE(terms, nullptr);
    EXPECT_EQ(terms->parentWidget(), question);
    press(terms, Qt::Key_Return);
    ASSERT_EQ(screen.answers.size(), 1u);
    EXPECT_EQ(screen.answers[0].button, "Accept Terms");
    // The older dialog is still usable after its child was answered, and gives its own button, not
    // the newer one's.
    press(question, Qt::Key_Return);
    ASSERT_EQ(screen.answers.size(), 2u);
    EXPECT_EQ(screen.answers[1].button, "Save");
}

// A question about an address reads as a person reads the address, its window titled by the
// file; a name offered for change has the part before its extension chosen.
TEST(QtUITest, AddressesAreShownDecodedAndNamesAreChosenWithoutTheirExtension) {
    Screen screen;
    Choice sheet = choice(Choice::Style::Sheet, "Cancel", {"Save"});
    // The last path segment, decoded, names the file in the window title: "caf%C3%A9%20tour.mp4"
    // becomes "café tour.mp4". The whole address is decoded for the label as well, with
    // "my%20clips" read as "my clips".
    sheet.title = "http://127.0.0.1/my%20clips/caf%C3%A9%20tour.mp4";
    sheet.message = "From http://127.0.0.1/a%20b/ and no more.";
    ChoiceDialog* dialog = screen.show(sheet);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Download \u201Ccaf\u00E9 tour.mp4\u201D?"));
    QStringList labels;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) labels << label->text();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("http://127.0.0.1/my clips/caf\u00E9 tour.mp4"),
                                   QStringLiteral("From http://127.0.0.1/a b/ and no more.")}));
    // Cancelled to take this dialog out of the way before the prompts below are shown on the same
    // window.
    dialog->buttons()[0]->click();

    struct Case {
        const char* text;
        const char* selected;
    };
    // The extension begins at the last dot, so "clip.final.mp4" selects "clip.final". Without a
    // dot, or with just a leading one, there is no extension and the whole name is selected.
    for (const Case& c : {Case{"clip.final.mp4", "clip.final"}, Case{"README", "README"},
                          Case{".hidden", ".hidden"}}) {
        SCOPED_TRACE(c.text);
        Choice saveAs = choice(Choice::Style::Alert, "Cancel", {"Save"});
        saveAs.title = "Save As";
        saveAs.textFields = {{"New File", c.text, false}};
        ChoiceDialog* prompt = screen.show(saveAs);
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Save As"));
        EXPECT_EQ(prompt->fields()[0]->selectedText(), QString::fromUtf8(c.selected));
        prompt->buttons()[0]->click();
    }
}

TEST(QtUITest, TitlesMessagesAndButtonsArePlainText) {
    Screen screen;
    Choice markup = choice(Choice::Style::Alert, "Cancel", {"Save & Quit"});
    // Read as rich text this title would fetch an image, and the message would lose its tags and
    // its entity. The labels must instead equal the given strings character for character.
    markup.title = "<img src=\"http://127.0.0.1:1/x.png\"> Tom & Jerry";
    markup.message = "<b>bold</b> &amp;";
    ChoiceDialog* dialog = screen.show(markup);
    ASSERT_NE(dialog, nullptr);
    std::vector<std::string> labels;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        labels.push_back(label->text().toStdString());
    }
    EXPECT_EQ(labels, (std::vector<std::string>{markup.title, markup.message}));
    QPushButton* save = dialog->buttons()[1];
    EXPECT_EQ(texts(*dialog)[1], "Save & Quit");
    EXPECT_TRUE(save->shortcut().isEmpty());  // "&" marks no key
    save->click();
    ASSERT_EQ(screen.answers.size(), 1u);
    // The answer holds the text as the caller gave it, not the doubled "&&" form that the button
    // stores.
    EXPECT_EQ(screen.answers[0].button, "Save & Quit");
}

TEST(QtUITest, NetworkIndicatorClipboardAndBadge) {
    Screen screen;
    std::vector<bool> spinner;
    QObject::connect(&screen.ui, &QtUI::networkActivityIndicatorChanged,
                     [&](bool visible) { spinner.push_back(visible); });
    // Setting the same value twice must signal once: true, true, false is heard as true, false.
    screen.ui.setNetworkActivityIndicatorVisible(true);
    screen.ui.setNetworkActivityIndicatorVisible(true);
    screen.ui.setNetworkActivityIndicatorVisible(false);
    EXPECT_EQ(spinner, (std::vector<bool>{true, false}));
    EXPECT_FALSE(screen.ui.networkActivityIndicatorVisible());

    screen.ui.copyToPasteboard("http://127.0.0.1/ü?a=1&b=2");
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("http://127.0.0.1/ü?a=1&b=2"));

    screen.ui.setBadgeNumber(5);
    EXPECT_EQ(screen.badge.count(), 5);
    screen.ui.setIdleTimerDisabled(true);
    EXPECT_TRUE(screen.idle.inhibited());
}

// Qt calls a URL handler by its method name through the meta-object, so this needs Q_OBJECT and a
// slot, and with them the .moc include at the end of the file.
class UrlCatcher : public QObject {
    Q_OBJECT

  public:
    std::vector<QUrl> opened;

  public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

TEST(QtUITest, OpenElsewhereAsksThePolicyThenTheDesktop) {
    Screen screen;
    UrlCatcher catcher;
    // The registration holds for the whole process, so each handler is unset again before the test
    // ends.
    QDesktopServices::setUrlHandler(QStringLiteral("mdtest"), &catcher, "open");
    EXPECT_TRUE(screen.ui.openUrlElsewhere("mdtest://host/page?q=1"));
    ASSERT_EQ(catcher.opened.size(), 1u);
    EXPECT_EQ(catcher.opened[0], QUrl(QStringLiteral("mdtest://host/page?q=1")));

    // This policy refuses addresses containing "blocked". The text without a scheme and the file
    // address both pass it and must be refused all the same.
    screen.ui.setElsewherePolicy(
        [](std::string_view url) { return url.find("blocked") == std::string_view::npos; });
    EXPECT_FALSE(screen.ui.openUrlElsewhere("mdtest://blocked/"));
    EXPECT_FALSE(screen.ui.openUrlElsewhere("no scheme at all"));
    // With a handler in place for file addresses, an empty list shows that the refusal came before
    // the desktop was asked.
    UrlCatcher files;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &files, "open");
    EXPECT_FALSE(screen.ui.openUrlElsewhere("file:///tmp/launcher.desktop"));
    EXPECT_TRUE(files.opened.empty());
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // Still the one address from the start: the blocked one shares the handler's scheme but did
    // not get through to it.
    EXPECT_EQ(catcher.opened.size(), 1u);
    QDesktopServices::unsetUrlHandler(QStringLiteral("mdtest"));
}

}  // namespace
}  // namespace md::test

#include "QtUITest.moc"
