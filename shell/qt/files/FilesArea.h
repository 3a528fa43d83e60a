#pragma once

#include <QPointer>
#include <QWidget>

#include "shell/qt/files/ExportView.h"

class QStackedLayout;

namespace md {

class ConvertPanelView;
class ExtractionPanelView;
class FilesView;
class MainViewController;

// What the window shows in files mode: the files pane with the extraction panel above its
// table and the conversion panel below it, and the export screen in their place while it is
// open. Drawn from the main screen's state; refresh() after each change of the screen. It
// must go before the screen does: the pane's views hold on to the core's objects.
class FilesArea final : public QWidget {
    Q_OBJECT

  public:
    explicit FilesArea(MainViewController& screen, QWidget* parent = nullptr);
    ~FilesArea() override;

    void refresh();

    FilesView& filesView() const { return *files_; }
    ConvertPanelView& convertPanel() const { return *convert_; }
    ExtractionPanelView& extractionPanel() const { return *extraction_; }
    // The export screen while it is open, else null.
    ExportView* exportView() const { return exportView_; }

  private:
    void refreshExport();

    MainViewController& screen_;
    QStackedLayout* layers_;
    QWidget* pane_;
    ExtractionPanelView* extraction_;
    FilesView* files_;
    ConvertPanelView* convert_;
    QPointer<ExportView> exportView_;
    // The controller the export screen draws: a new one means a new screen.
    const void* exportShown_ = nullptr;
};

}  // namespace md
