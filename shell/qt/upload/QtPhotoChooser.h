#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>

#include "platform/PhotoChooser.h"

class QWidget;

namespace md {

// The upload picker's photos on the desktop: "Photo Album" is a file dialog in the Pictures
// folder whose chosen file is handed back to be copied as it is; "Take Photo" is a viewfinder on
// the first camera, or no camera when there is none. Main thread only; `parent` outlives it.
class QtPhotoChooser final : public PhotoChooser {
  public:
    explicit QtPhotoChooser(QWidget* parent);
    ~QtPhotoChooser() override;
    QtPhotoChooser(const QtPhotoChooser&) = delete;
    QtPhotoChooser& operator=(const QtPhotoChooser&) = delete;

    void choose(Source source, std::function<void(PhotoChoice)> done) override;
    void dismiss() override;

    // The chooser's open dialog (the file dialog or the viewfinder), null when none is open.
    QDialog* dialog() const { return dialog_; }
    // The folder the picture library opens in.
    static QString picturesFolder();

  private:
    void openLibrary();
    void openCamera();
    // Hands `choice` back once, later, and closes the dialog.
    void answer(PhotoChoice choice);

    QWidget* parent_;
    QPointer<QDialog> dialog_;
    std::function<void(PhotoChoice)> done_;
};

}  // namespace md
