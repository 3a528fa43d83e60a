#include "shell/qt/files/FilesArea.h"

#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/MainViewController.h"
#include "conversion/ConversionFlow.h"
#include "files/FilesPane.h"
#include "files/UnzipController.h"
#include "shell/qt/files/ConvertPanelView.h"
#include "shell/qt/files/ExportView.h"
#include "shell/qt/files/ExtractionPanelView.h"
#include "shell/qt/files/FilesView.h"

namespace md {

FilesArea::FilesArea(MainViewController& screen, QWidget* parent)
    : QWidget(parent), screen_(screen), layers_(new QStackedLayout(this)), pane_(new QWidget) {
    auto* column = new QVBoxLayout(pane_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    extraction_ = new ExtractionPanelView;
    files_ = new FilesView(screen.filesPane(),
                           [&screen](size_t row) { return screen.progressCell(row); });
    convert_ = new ConvertPanelView(
        {[&screen] { screen.conversionFlow().convertDoCancel(); },
         [&screen](bool on) { screen.conversionFlow().playAfterConvertingChanged(on); }});
    column->addWidget(extraction_);
    column->addWidget(files_, 1);
    column->addWidget(convert_);
    layers_->addWidget(pane_);
    refresh();
}

FilesArea::~FilesArea() {
    // The pane may outlive this area by a moment: the export screen lets go of its controller.
    if (exportView_) exportView_->detach();
}

void FilesArea::refresh() {
    // One panel serves both: an extraction and a copy of a handed-over file rarely overlap, and
    // the extraction, started by the user, is the one shown when they do.
    const UnzipPanel& unzip = screen_.unzipController().unzipView();
    extraction_->draw(unzip.visible ? unzip : screen_.fileCopies().panel());
    convert_->draw(screen_.conversionFlow().panel());
    refreshExport();
}

void FilesArea::refreshExport() {
    ExportViewController* controller = screen_.filesPane().exportScreen();
    if (controller && controller == exportShown_ && exportView_) return;
    if (exportView_) {
        // Never deleted inside its own Done click: it goes once the event is over.
        exportView_->detach();
        layers_->removeWidget(exportView_);
        exportView_->hide();
        exportView_->deleteLater();
        exportView_ = nullptr;
    }
    exportShown_ = controller;
    if (!controller) {
        layers_->setCurrentWidget(pane_);
        return;
    }
    exportView_ = new ExportView(*controller,
                                 [this] { screen_.filesPane().dissmissExportsViewController(); });
    layers_->addWidget(exportView_);
    layers_->setCurrentWidget(exportView_);
    exportView_->setFocus();
}

}  // namespace md
