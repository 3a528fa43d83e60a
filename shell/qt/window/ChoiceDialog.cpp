#include "shell/qt/window/ChoiceDialog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace md {
namespace {

QString plain(const std::string& text) { return QString::fromStdString(text); }

// A button text with "&" shown as itself instead of marking a shortcut key.
QString buttonText(const std::string& text) {
    return plain(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QLabel* plainLabel(const std::string& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(plain(text));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

}  // namespace

ChoiceDialog::ChoiceDialog(QWidget* window, Choice choice)
    : QDialog(window), choice_(std::move(choice)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Melodrift"));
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

    const bool sheet = choice_.style == Choice::Style::Sheet;
    QBoxLayout* row = sheet ? static_cast<QBoxLayout*>(new QVBoxLayout)
                            : static_cast<QBoxLayout*>(new QHBoxLayout);
    layout->addLayout(row);

    QPushButton* destructive = nullptr;
    std::vector<QPushButton*> others;
    if (!sheet && !choice_.cancelButton.empty()) {
        cancel_ = addButton(choice_.cancelButton, ChoiceAnswer::kCancel);
    }
    if (sheet && !choice_.destructiveButton.empty()) {
        destructive = addButton(choice_.destructiveButton, ChoiceAnswer::kDestructive);
    }
    for (std::size_t i = 0; i < choice_.buttons.size(); ++i) {
        others.push_back(addButton(choice_.buttons[i], static_cast<int>(i)));
    }
    if (!sheet && !choice_.destructiveButton.empty()) {
        destructive = addButton(choice_.destructiveButton, ChoiceAnswer::kDestructive);
    }
    if (sheet && !choice_.cancelButton.empty()) {
        cancel_ = addButton(choice_.cancelButton, ChoiceAnswer::kCancel);
    }
    for (QPushButton* button : buttons_) row->addWidget(button);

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

QPushButton* ChoiceDialog::addButton(const std::string& title, int index) {
    auto* button = new QPushButton(buttonText(title), this);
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
