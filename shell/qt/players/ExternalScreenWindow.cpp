/*
 * Fills a chosen screen with a movie's video widget, or with a centred text label when there is no
 * movie. showOn() takes the wanted state and changes only what differs. The video widget is
 * borrowed: it joins this window's layout while shown, and release() takes it out again.
 */
#include "shell/qt/players/ExternalScreenWindow.h"

#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QVideoWidget>

#include "shell/qt/players/QtScreens.h"
#include "shell/qt/players/QtVideoPlayer.h"

namespace md {

ExternalScreenWindow::ExternalScreenWindow()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      label_(new QLabel),
      column_(new QVBoxLayout(this)) {
    setWindowTitle(tr("Melodrift external screen"));
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::white);
    setPalette(black);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    QFont font = label_->font();
    font.setPointSize(18);
    label_->setFont(font);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->addWidget(label_);
}

// Runs before the QWidget destructor deletes the children, so the borrowed video widget is
// detached in time.
ExternalScreenWindow::~ExternalScreenWindow() { release(); }

void ExternalScreenWindow::release() {
    if (!movie_ || !movie_->videoWidget()) return;
    // A widget that has since moved to another parent is left untouched.
    if (movie_->videoWidget()->parentWidget() == this) {
        column_->removeWidget(movie_->videoWidget());
        movie_->videoWidget()->hide();
        movie_->videoWidget()->setParent(nullptr);
    }
    movie_ = nullptr;
}

void ExternalScreenWindow::showOn(const std::string& screenName, const std::string& label,
                                  QtVideoPlayer* movie) {
    QScreen* screen = QtScreens::screenNamed(screenName);
    // With no screen to show on, the movie is let go too, not just hidden.
    if (!screen) {
        release();
        hide();
        return;
    }
    label_->setText(QString::fromStdString(label));
    // Repeating the same movie skips the detach and reattach.
    if (movie != movie_) {
        release();
        movie_ = movie;
        if (movie && movie->videoWidget()) {
            column_->addWidget(movie->videoWidget());
            movie->videoWidget()->show();
        }
    }
    label_->setVisible(!movie_);
    if (this->screen() != screen) setScreen(screen);
    // Screen geometry is in desktop coordinates, so a screen starting at x 1920 puts the window
    // there.
    setGeometry(screen->geometry());
    if (!isVisible()) showFullScreen();
}

}  // namespace md
