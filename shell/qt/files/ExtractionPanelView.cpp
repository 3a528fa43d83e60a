#include "shell/qt/files/ExtractionPanelView.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "shell/qt/widgets/ProgressSteps.h"

namespace md {

ExtractionPanelView::ExtractionPanelView(QWidget* parent)
    : QFrame(parent), label_(new QLabel(this)), progress_(new QProgressBar(this)) {
    setObjectName(QStringLiteral("extractionPanel"));
    setFrameShape(QFrame::StyledPanel);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    label_->setTextFormat(Qt::PlainText);
    // The text names the archive and may be long: it wraps rather than widening the pane.
    label_->setWordWrap(true);
    progress_->setRange(0, kProgressSteps);
    progress_->setTextVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(progress_);

    draw(UnzipPanel{});
}

void ExtractionPanelView::draw(const UnzipPanel& panel) {
    label_->setText(QString::fromStdString(panel.unzipLabel));
    // The last entries count past the end ((current + 0.5) / count): a full bar, never more.
    progress_->setValue(progressSteps(panel.unzipProgress));
    setVisible(panel.visible);
}

QString ExtractionPanelView::text() const { return label_->text(); }

}  // namespace md
