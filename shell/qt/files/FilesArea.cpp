#include "shell/qt/files/FilesArea.h"

#include <QHeaderView>
#include <QSettings>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>

#include "app/MainViewController.h"
#include "conversion/ConversionFlow.h"
#include "files/FilesPane.h"
#include "files/UnzipController.h"
#include "shell/qt/files/ConvertPanelView.h"
#include "shell/qt/files/ExportView.h"
#include "shell/qt/files/ExtractionPanelView.h"
#include "shell/qt/files/FilesTableModel.h"
#include "shell/qt/files/FilesView.h"

namespace md {
namespace {

constexpr const char* kHeaderKey = "files/header";

// Window layout of the desktop app, beside the application's settings: no setting of the core.
QString layoutFile() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/desktop-layout.ini");
}

}  // namespace

FilesArea::FilesArea(MainViewController& screen, QWidget* parent)
    : QWidget(parent), screen_(screen), layers_(new QStackedLayout(this)), pane_(new QWidget) {
    auto* column = new QVBoxLayout(pane_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    extraction_ = new ExtractionPanelView;
    files_ = new FilesView(screen.filesPane(),
                           [&screen](size_t row) { return screen.progressCell(row); });
    files_->setConvert(
        [&screen](const std::string& path) { screen.conversionFlow().convertVideo2MP3(path); });
    // The list's columns as the user left them; saved only when the user changes them.
    QSettings layout(layoutFile(), QSettings::IniFormat);
    files_->restoreHeaderState(layout.value(kHeaderKey).toByteArray());
    QHeaderView* header = files_->table()->horizontalHeader();
    auto save = [this] {
        QSettings(layoutFile(), QSettings::IniFormat).setValue(kHeaderKey, files_->headerState());
    };
    // The name column stretches with the window; the others change by the user's hand alone.
    connect(header, &QHeaderView::sectionResized, this, [save](int column) {
        if (column != FilesTableModel::Name) save();
    });
    connect(header, &QHeaderView::sectionMoved, this, save);
    connect(header, &QHeaderView::sortIndicatorChanged, this, save);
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
