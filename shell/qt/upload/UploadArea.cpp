#include "shell/qt/upload/UploadArea.h"

#include <QLocale>
#include <QMainWindow>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>

#include "app/MainViewController.h"
#include "shell/qt/upload/UploadSheet.h"
#include "upload/UploadBridge.h"

namespace md {

namespace {

// The bar counts in KiB so that totals past 2 GiB fit its int range.
constexpr std::int64_t kBarUnit = 1024;

}  // namespace

UploadArea::UploadArea(MainViewController& screen, QMainWindow& window)
    : screen_(screen),
      window_(window),
      sheet_(new UploadSheet(&window)),
      progress_(new QProgressBar) {
    progress_->setTextVisible(true);
    progress_->setMinimumWidth(260);
    window_.statusBar()->addPermanentWidget(progress_);
    progress_->hide();
    window_.statusBar()->hide();
}

UploadArea::~UploadArea() {
    // The window may outlive the area: its sheet and bar go now.
    delete sheet_;
    delete progress_;
}

void UploadArea::refresh() {
    // Drawn from the event loop, once for a burst of reports: a large upload reports every piece
    // it sends, and the core may report from inside the tab's navigation decision, where
    // showing the bar would resize the page under the engine.
    if (drawQueued_) return;
    drawQueued_ = true;
    QTimer::singleShot(0, progress_, [this] {
        drawQueued_ = false;
        draw();
    });
}

void UploadArea::draw() {
    UploadBridge* presented = nullptr;
    for (int tag = 1; tag <= MainViewController::kTabCount && !presented; ++tag) {
        UploadBridge* bridge = screen_.uploadBridge(tag);
        if (bridge && bridge->pickerStack().presented()) presented = bridge;
    }
    sheet_->show(presented);

    const int tab = screen_.tab();
    UploadBridge* current =
        tab >= 1 && tab <= MainViewController::kTabCount ? screen_.uploadBridge(tab) : nullptr;
    const std::optional<UploadBridge::Progress> sending =
        current ? current->progress() : std::nullopt;
    if (!sending) {
        progress_->hide();
        window_.statusBar()->hide();
        return;
    }
    const QLocale locale;
    progress_->setRange(0, static_cast<int>(std::max<std::int64_t>(sending->total / kBarUnit, 1)));
    progress_->setValue(static_cast<int>(std::min(sending->sent, sending->total) / kBarUnit));
    progress_->setFormat(QObject::tr("Uploading: %1 of %2")
                             .arg(locale.formattedDataSize(sending->sent),
                                  locale.formattedDataSize(sending->total)));
    window_.statusBar()->show();
    progress_->show();
}

}  // namespace md
