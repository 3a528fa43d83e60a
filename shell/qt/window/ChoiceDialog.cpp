#include "shell/qt/window/ChoiceDialog.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include "shell/qt/widgets/ReadableAddresses.h"
#include "shell/qt/widgets/WindowDialog.h"

namespace md {
namespace {

QString plain(const std::string& text) { return QString::fromStdString(text); }

const QRegularExpression& webAddress() {
    static const QRegularExpression pattern(QStringLiteral("https?://\\S+"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// What a question is about, for its window's title: a file named by an address is named by its
// file name.
QString windowTitleFor(const std::string& title) {
    const QString shown = readableAddresses(plain(title)).simplified();
    if (shown.isEmpty()) return QStringLiteral("Melodrift");
    const QRegularExpressionMatch address = webAddress().match(plain(title));
    if (address.hasMatch() && address.capturedLength() == plain(title).trimmed().size()) {
        const QString name = QUrl(address.captured()).fileName(QUrl::FullyDecoded);
        if (!name.isEmpty()) return QStringLiteral("Download \u201C%1\u201D?").arg(name);
    }
    return shown;
}

// A button text with "&" shown as itself instead of marking a shortcut key.
QString buttonText(const std::string& text) {
    return plain(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QLabel* plainLabel(const std::string& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(readableAddresses(plain(text)));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

}  // namespace

ChoiceDialog::ChoiceDialog(QWidget* window, Choice choice)
    : QDialog(window), choice_(std::move(choice)) {
    setAttribute(Qt::WA_DeleteOnClose);
    makeWindowDialog(this);
    setWindowTitle(windowTitleFor(choice_.title));
    // Wide enough for its own title and an address on a line or two; sized to its buttons
    // alone, a sheet squeezed both into a narrow column.
    setMinimumWidth(kMinimumWidth);

    auto* layout = new QVBoxLayout(this);
    if (!choice_.title.empty()) {
        QLabel* title = plainLabel(choice_.title, this);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        layout->addWidget(title);
    }
    if (!choice_.message.empty()) layout->addWidget(plainLabel(choice_.message, this));

    for (const TextField& field : choice_.textFields) {
        auto* edit = new QLineEdit(this);
        edit->setPlaceholderText(plain(field.placeholder));
        edit->setText(plain(field.text));
        if (field.secure) edit->setEchoMode(QLineEdit::Password);
        layout->addWidget(edit);
        fields_.push_back(edit);
    }
    // A name offered to be changed has its part before the extension chosen, so typing
    // replaces the name and keeps the kind of file.
    if (!fields_.empty() && fields_.front()->echoMode() == QLineEdit::Normal) {
        QLineEdit* name = fields_.front();
        const qsizetype dot = name->text().lastIndexOf(QLatin1Char('.'));
        if (dot > 0)
            name->setSelection(0, static_cast<int>(dot));
        else
            name->selectAll();
    }

    // The platform orders the buttons by their roles (where Cancel goes, where the
    // destructive one goes); a sheet stacks them.
    const bool sheet = choice_.style == Choice::Style::Sheet;
    box_ = new QDialogButtonBox(sheet ? Qt::Vertical : Qt::Horizontal, this);
    layout->addWidget(box_);

    QPushButton* destructive = nullptr;
    std::vector<QPushButton*> others;
    if (!choice_.cancelButton.empty()) {
        cancel_ =
            addButton(choice_.cancelButton, ChoiceAnswer::kCancel, QDialogButtonBox::RejectRole);
    }
    for (std::size_t i = 0; i < choice_.buttons.size(); ++i) {
        others.push_back(
            addButton(choice_.buttons[i], static_cast<int>(i), QDialogButtonBox::AcceptRole));
    }
    if (!choice_.destructiveButton.empty()) {
        destructive = addButton(choice_.destructiveButton, ChoiceAnswer::kDestructive,
                                QDialogButtonBox::DestructiveRole);
    }

    default_ = !others.empty() ? others.front() : cancel_ != nullptr ? cancel_ : destructive;
    if (default_ != nullptr) {
        default_->setDefault(true);
        if (fields_.empty()) default_->setFocus();
    }
    if (!fields_.empty()) fields_.front()->setFocus();
    if (choice_.closer) {
        QPointer<ChoiceDialog> self(this);
        choice_.closer->setTakeDown([self] {
            if (self) self->takeDown();
        });
    }
}

void ChoiceDialog::takeDown() {
    answered_ = true;
    choice_.onAnswer = nullptr;
    done(QDialog::Rejected);
}

QPushButton* ChoiceDialog::addButton(const std::string& title, int index,
                                     QDialogButtonBox::ButtonRole role) {
    QPushButton* button = box_->addButton(buttonText(title), role);
    // Only the chosen default answers Return, whichever button has the focus.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, index, title] { answer(index, title); });
    buttons_.push_back(button);
    return button;
}

void ChoiceDialog::reject() {
    if (cancel_ != nullptr) cancel_->click();
}

void ChoiceDialog::answer(int index, const std::string& button) {
    if (answered_) return;
    answered_ = true;
    ChoiceAnswer result;
    result.tag = choice_.tag;
    result.index = index;
    result.button = button;
    for (const QLineEdit* field : fields_) result.texts.push_back(field->text().toStdString());
    // The reaction may open the next dialog or tear down the window; it runs after this dialog
    // has closed and owns nothing of it.
    const auto onAnswer = std::move(choice_.onAnswer);
    done(index == ChoiceAnswer::kCancel ? QDialog::Rejected : QDialog::Accepted);
    if (onAnswer) onAnswer(result);
}

}  // namespace md
