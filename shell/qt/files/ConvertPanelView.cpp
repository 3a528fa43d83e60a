/*
 * Builds the panel's child widgets once and lays them out in a grid; after that, draw() overwrites
 * every shown value from the ConvertPanel it is given. Data goes in through draw() and user
 * actions come out through the two callbacks in actions_. No copy of the panel is kept, so the
 * widgets hold the only record of what was drawn last.
 */
#include "shell/qt/files/ConvertPanelView.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>

#include "shell/qt/widgets/ElidedLabel.h"
#include "shell/qt/widgets/ProgressSteps.h"

namespace md {

ConvertPanelView::ConvertPanelView(Actions actions, QWidget* parent)
    : QFrame(parent),
      actions_(std::move(actions)),
      label_(new ElidedLabel(this)),
      progress_(new QProgressBar(this)),
      timeRemaining_(new QLabel(this)),
      playAfter_(new QCheckBox(this)),
      stop_(new QPushButton(this)) {
    setObjectName(QStringLiteral("convertPanel"));
    setFrameShape(QFrame::StyledPanel);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    progress_->setRange(0, kProgressSteps);
    progress_->setTextVisible(false);
    // Plain text keeps Qt from guessing at rich text, so markup characters show literally.
    timeRemaining_->setTextFormat(Qt::PlainText);
    // Texts are set as they are: "&" shows as itself, never as a shortcut.
    playAfter_->setText(QStringLiteral("Play after converting"));
    stop_->setText(QStringLiteral("Stop"));
    // Otherwise, inside a dialog, Enter could press Stop.
    stop_->setAutoDefault(false);

    // Two columns at most side by side, so the panel fits a narrow pane.
    auto* layout = new QGridLayout(this);
    layout->addWidget(label_, 0, 0, 1, 2);
    layout->addWidget(progress_, 1, 0);
    layout->addWidget(stop_, 1, 1, Qt::AlignRight);
    layout->addWidget(timeRemaining_, 2, 0);
    layout->addWidget(playAfter_, 2, 1, Qt::AlignRight);
    layout->setColumnStretch(0, 1);

    // clicked, not toggled: only the user's own change goes back to the flow.
    connect(playAfter_, &QCheckBox::clicked, this, [this](bool on) {
        // Either callback may be left empty; the click is then dropped.
        if (actions_.playAfterConvertingChanged) actions_.playAfterConvertingChanged(on);
    });
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (actions_.stop) actions_.stop();
    });

    // Gives the widgets a defined state before the first real draw().
    draw(ConvertPanel{});
}

void ConvertPanelView::draw(const ConvertPanel& panel) {
    label_->setFullText(QString::fromStdString(panel.label));
    progress_->setValue(progressSteps(panel.progress));
    timeRemaining_->setText(QString::fromStdString(panel.timeRemaining));
    {
        // setChecked() emits toggled when the value changes; blocking it keeps a redraw silent for
        // listeners attached through playAfterSwitch() too.
        const QSignalBlocker quiet(playAfter_);
        playAfter_->setChecked(panel.playAfterConverting);
    }
    // Comes last, so a panel that appears already holds its new values.
    setVisible(panel.visible);
}

QString ConvertPanelView::labelText() const { return label_->fullText(); }

QString ConvertPanelView::timeRemainingText() const { return timeRemaining_->text(); }

}  // namespace md
