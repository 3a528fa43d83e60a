#include "shell/qt/files/DownloadRowView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "downloads/DownloadProgressCell.h"
#include "shell/qt/widgets/Artwork.h"

namespace md {
namespace {

// The cell's type sizes are given in points of a 1x screen; on the desktop they read well as
// pixel sizes.
QFont fontOf(const QFont& base, int pixels, bool bold) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QLabel* plainLabel(QWidget* parent, const QFont& font) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

QToolButton* imageButton(QWidget* parent, const char* image) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(Artwork::icon(image));
    button->setIconSize(
        QSize(DownloadProgressCell::kCancelButtonWidth, DownloadProgressCell::kCancelButtonWidth));
    button->setFocusPolicy(Qt::NoFocus);
    // A hidden button keeps its place, so the texts do not jump when a job ends.
    QSizePolicy policy = button->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    button->setSizePolicy(policy);
    return button;
}

}  // namespace

DownloadRowView::DownloadRowView(QWidget* parent) : QWidget(parent) {
    // Opaque, so that a change of the row repaints the row and not the table beneath it.
    setAutoFillBackground(true);
    title_ = plainLabel(this, fontOf(font(), DownloadProgressCell::kTitleFontPoints, true));
    sizeText_ = plainLabel(this, fontOf(font(), DownloadProgressCell::kSizeFontPoints, false));
    sizeText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    message_ = plainLabel(this, fontOf(font(), DownloadProgressCell::kMessageFontPoints, true));
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(8);
    pause_ = imageButton(this, DownloadProgressCell::kPauseImage);
    cancel_ = imageButton(this, DownloadProgressCell::kCancelImage);
    pause_->setToolTip(QStringLiteral("Pause"));
    cancel_->setToolTip(QStringLiteral("Cancel"));

    // The title over the upper half; below it the bar at the left and the size text at the
    // right, or the message in their place once the job has ended.
    auto* text = new QGridLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setVerticalSpacing(2);
    text->setHorizontalSpacing(10);
    text->addWidget(title_, 0, 0, 1, 2);
    text->addWidget(progress_, 1, 0);
    text->addWidget(sizeText_, 1, 1);
    text->addWidget(message_, 1, 0, 1, 2);
    text->setColumnStretch(0, 1);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 8, 4);
    row->addLayout(text, 1);
    row->addSpacing(DownloadProgressCell::kPauseButtonOffset -
                    DownloadProgressCell::kCancelButtonWidth);
    row->addWidget(pause_);
    row->addWidget(cancel_);

    connect(pause_, &QToolButton::clicked, this, [this] {
        if (cell_) cell_->pressPauseButton();
    });
    connect(cancel_, &QToolButton::clicked, this, [this] {
        if (cell_) cell_->pressCancelButton();
    });
    sync();
}

DownloadRowView::~DownloadRowView() { unbind(); }

void DownloadRowView::bind(DownloadProgressCell* cell) {
    if (cell_ && cell_ != cell) cell_->onChange = nullptr;
    cell_ = cell;
    if (cell_) cell_->onChange = [this] { sync(); };
    sync();
}

void DownloadRowView::sync() {
    if (!cell_) {
        title_->clear();
        sizeText_->clear();
        message_->hide();
        progress_->setValue(0);
        pause_->hide();
        cancel_->hide();
        return;
    }
    title_->setText(QString::fromStdString(cell_->url().text));
    sizeText_->setText(QString::fromStdString(cell_->mbDownloaded().text));
    // Room for the whole size text and a gap before it: the bar gives way, not the text.
    sizeText_->setMinimumWidth(sizeText_->fontMetrics().horizontalAdvance(sizeText_->text()) + 12);
    float fraction = cell_->progress();
    if (!std::isfinite(fraction)) fraction = 0;
    progress_->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0f, 1.0f) * 1000)));
    const DownloadProgressCell::Label& message = cell_->message();
    message_->setText(QString::fromStdString(message.text));
    message_->setVisible(!message.hidden);
    progress_->setVisible(message.hidden);
    sizeText_->setVisible(message.hidden);
    const DownloadProgressCell::Button& pause = cell_->pauseButton();
    pause_->setIcon(Artwork::icon(pause.image));
    bool failed = cell_->pauseAction() == DownloadProgressCell::PauseAction::Retry;
    pause_->setToolTip(failed ? QStringLiteral("Retry")
                       : cell_->pauseAction() == DownloadProgressCell::PauseAction::Pause
                           ? QStringLiteral("Pause")
                           : QStringLiteral("Resume"));
    cancel_->setToolTip(failed ? QStringLiteral("Remove") : QStringLiteral("Cancel"));
    pause_->setVisible(!pause.hidden);
    cancel_->setIcon(Artwork::icon(cell_->cancelButton().image));
    cancel_->setVisible(!cell_->cancelButton().hidden);
    update();
}

}  // namespace md
