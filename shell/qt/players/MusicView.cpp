/*
 * Draws a PlayMusicViewController as a song name, a position line and five buttons, and sends
 * clicks and keys back to it. The controller holds the state; the click and key handlers do not
 * redraw, so refresh() has to follow a change. Space, Left and Right make the same calls as the
 * play, previous and next buttons.
 */
#include "shell/qt/players/MusicView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "playback/MovieControlsViewController.h"
#include "playback/PlayMusicViewController.h"

namespace md {
namespace {

// The button is made without a parent; it gets one, and with it an owner, when the constructor's
// layout is installed on the view.
QToolButton* button(const QString& text, bool checkable) {
    auto* made = new QToolButton;
    made->setText(text);
    made->setCheckable(checkable);
    made->setMinimumSize(72, 40);
    made->setFocusPolicy(Qt::StrongFocus);
    return made;
}

// A checkable button flips its own mark when clicked, so the controller's state is written over it
// here. setChecked() does not emit clicked, so drawing cannot trigger a command, and it does
// nothing on Previous and Next, which are not checkable.
void drawButton(QToolButton& shown, const PlayMusicViewController::Button& state) {
    shown.setChecked(state.selected);
    shown.setEnabled(state.enabled);
}

}  // namespace

MusicView::MusicView(PlayMusicViewController& music, QWidget* parent)
    : QWidget(parent),
      music_(music),
      song_(new QLabel),
      position_(new QLabel),
      prev_(button(tr("Previous"), false)),
      play_(button(tr("Play"), true)),
      next_(button(tr("Next"), false)),
      repeat_(button(tr("Repeat"), true)),
      shuffle_(button(tr("Shuffle"), true)) {
    // By default QLabel guesses the format, and a song name containing tags could be drawn as
    // markup; plain text shows it as written.
    song_->setTextFormat(Qt::PlainText);
    song_->setAlignment(Qt::AlignCenter);
    QFont large = song_->font();
    // Scales the style's own size instead of fixing one: 10 points become 16.
    large.setPointSizeF(large.pointSizeF() * 1.6);
    song_->setFont(large);
    position_->setAlignment(Qt::AlignCenter);
    connect(prev_, &QToolButton::clicked, this, [this] { music_.doPrevTrack(); });
    connect(play_, &QToolButton::clicked, this, [this] { music_.play(); });
    connect(next_, &QToolButton::clicked, this, [this] { music_.doNextTrack(); });
    connect(repeat_, &QToolButton::clicked, this, [this] { music_.doRepeat(); });
    connect(shuffle_, &QToolButton::clicked, this, [this] { music_.doShuffle(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QToolButton* each : {repeat_, prev_, play_, next_, shuffle_}) buttons->addWidget(each);
    buttons->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addWidget(song_);
    column->addWidget(position_);
    column->addSpacing(16);
    column->addLayout(buttons);
    column->addStretch(2);
    refresh();
}

void MusicView::refresh() {
    song_->setText(QString::fromStdString(music_.currentSong()));
    const auto index = music_.currentIndex();
    // The index counts from 0 and the display from 1, so index 0 of 12 files ends the line with
    // "1/12". With no current track the line is blank.
    position_->setText(index
                           ? QStringLiteral("%1  ·  %2/%3")
                                 .arg(QString::fromStdString(MovieControlsViewController::timeText(
                                     music_.position(), false)))
                                 .arg(*index + 1)
                                 .arg(music_.files().size())
                           : QString());
    drawButton(*play_, music_.playButton());
    // drawButton() sets only the mark and the enabled state, so the caption is changed separately
    // to name what the next click does.
    play_->setText(music_.playButton().selected ? tr("Pause") : tr("Play"));
    drawButton(*prev_, music_.prevTrack());
    drawButton(*next_, music_.nextTrack());
    drawButton(*repeat_, music_.repeatBtn());
    drawButton(*shuffle_, music_.shuffleBtn());
}

// Gets the keys pressed while the view itself has the focus, and those a focused child leaves
// unhandled. Other keys go to QWidget, which passes them on to the parent.
void MusicView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
            music_.play();
            return;
        case Qt::Key_Right:
            music_.doNextTrack();
            return;
        case Qt::Key_Left:
            music_.doPrevTrack();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

}  // namespace md
