/*
 * Ties a play button, a slider and two time labels to a MovieControlsViewController in both
 * directions. Clicks and drags call the controller's operations, and refresh() reads its state
 * back into the widgets. No playback state is kept here, so the panel shows what was true at the
 * last refresh().
 */
#include "shell/qt/players/MovieControlsPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "playback/MovieControlsViewController.h"

namespace md {
namespace {

// QSlider counts in whole steps, so the controller's fraction is scaled: 0.25 is drawn at step
// 250, and a drag to step 250 is passed back as 0.25.
constexpr int kSliderSteps = 1000;

}  // namespace

MovieControlsPanel::MovieControlsPanel(MovieControlsViewController& controls, QWidget* parent)
    : QWidget(parent),
      controls_(controls),
      play_(new QToolButton),
      slider_(new QSlider(Qt::Horizontal)),
      current_(new QLabel),
      remaining_(new QLabel) {
    slider_->setRange(0, kSliderSteps);
    play_->setMinimumSize(72, 40);
    connect(play_, &QToolButton::clicked, this, [this] { controls_.doPlayMovie(); });
    connect(slider_, &QSlider::sliderPressed, this, [this] { controls_.doStartSeeking(); });
    // Qt emits sliderMoved only while the thumb is held, so the setValue() in refresh() does not
    // come back here as a seek.
    connect(slider_, &QSlider::sliderMoved, this, [this](int value) {
        controls_.doAdjustPosition(static_cast<double>(value) / kSliderSteps);
    });
    connect(slider_, &QSlider::sliderReleased, this, [this] { controls_.doEndSeeking(); });
    auto* times = new QHBoxLayout;
    times->addWidget(current_);
    times->addWidget(slider_, 1);
    times->addWidget(remaining_);
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addLayout(times);
    column->addWidget(play_, 0, Qt::AlignHCenter);
    column->addStretch(2);
    refresh();
}

void MovieControlsPanel::refresh() {
    play_->setText(controls_.playButtonSelected() ? tr("Pause") : tr("Play"));
    current_->setText(QString::fromStdString(controls_.currentTime()));
    remaining_->setText(QString::fromStdString(controls_.remainingTime()));
    // A held thumb belongs to the user; setting it now would pull it away in mid-drag. The cast
    // cuts off the rest: 0.2567 gives step 256.
    if (!slider_->isSliderDown())
        slider_->setValue(static_cast<int>(controls_.slider() * kSliderSteps));
}

}  // namespace md
