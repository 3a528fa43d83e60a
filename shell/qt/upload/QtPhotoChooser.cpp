/*
 * Asks for one photo through a window-modal dialog and hands back a single PhotoChoice. choose()
 * drops any earlier request, stores the callback in done_ and opens a file dialog or a viewfinder;
 * it returns while the dialog is still open. The dialog's signals then lead to answer(), which
 * takes done_, lets the dialog go and calls back from the event loop. dismiss() lets the dialog go
 * too, but drops done_ uncalled.
 */
#include "shell/qt/upload/QtPhotoChooser.h"

#include <QCamera>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QImageCapture>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace md {

namespace {

PhotoChoice outcome(PhotoChoice::Outcome what) {
    PhotoChoice choice;
    choice.outcome = what;
    return choice;
}

// Copies the pixels, since the converted image dies on return. The format takes 4 bytes a pixel,
// so a 640 by 480 capture gives a stride of 2560 and 1228800 bytes of pixels.
PhotoImage photoImage(const QImage& captured) {
    const QImage argb = captured.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    PhotoImage image;
    image.width = argb.width();
    image.height = argb.height();
    image.stride = static_cast<int>(argb.bytesPerLine());
    image.pixels.assign(reinterpret_cast<const char*>(argb.constBits()),
                        static_cast<std::size_t>(argb.sizeInBytes()));
    // The capture comes upright: the camera's own turn is applied by the multimedia backend.
    image.orientation = PhotoImage::Up;
    return image;
}

}  // namespace

QtPhotoChooser::QtPhotoChooser(QWidget* parent) : parent_(parent) {}

QtPhotoChooser::~QtPhotoChooser() { dismiss(); }

QString QtPhotoChooser::picturesFolder() {
    // The same user-dirs lookup as xdg-user-dir PICTURES, home when it names nothing.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return pictures.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::HomeLocation)
                              : pictures;
}

void QtPhotoChooser::choose(Source source, std::function<void(PhotoChoice)> done) {
    // One chooser at a time: a second ask replaces the first without its answer.
    dismiss();
    done_ = std::move(done);
    if (source == Source::Library)
        openLibrary();
    else
        openCamera();
}

// Clears done_ first, so nothing is reported for the dropped request. The dialog is disconnected
// before close(), because closing a visible dialog rejects it and the rejected handler would call
// answer(). With no dialog open only the callback goes.
void QtPhotoChooser::dismiss() {
    done_ = nullptr;
    if (QDialog* open = dialog_) {
        dialog_ = nullptr;
        open->disconnect();
        open->close();
        open->deleteLater();
    }
}

void QtPhotoChooser::answer(PhotoChoice choice) {
    // Taking done_ out makes the answer single: a further signal from the same dialog finds it
    // empty and stops at the check below.
    auto done = std::exchange(done_, nullptr);
    if (QDialog* open = dialog_) {
        dialog_ = nullptr;
        open->disconnect();
        open->hide();
        // Deleted later because this often runs inside a signal of the dialog or of one of its
        // children.
        open->deleteLater();
    }
    if (!done) return;
    // Never inside choose() nor inside a dialog's own signal: the picker may close the sheet.
    QObject* context = parent_ ? static_cast<QObject*>(parent_) : QCoreApplication::instance();
    // The lambda is mutable so that the choice, which may carry a whole image, can be moved on to
    // the callback.
    QTimer::singleShot(0, context, [done = std::move(done), choice = std::move(choice)]() mutable {
        done(std::move(choice));
    });
}

void QtPhotoChooser::openLibrary() {
    auto* files = new QFileDialog(parent_, QObject::tr("Photo Album"), picturesFolder());
    files->setFileMode(QFileDialog::ExistingFile);
    files->setNameFilters(
        {QObject::tr("Images (*.jpg *.jpeg *.png *.webp *.JPG *.JPEG *.PNG *.WEBP)"),
         QObject::tr("All files (*)")});
    files->setWindowModality(Qt::WindowModal);
    dialog_ = files;
    // The dialog is the context object, so the connection ends with it. Only the path is handed
    // on; the file is not opened here.
    QObject::connect(files, &QFileDialog::fileSelected, files, [this](const QString& file) {
        PhotoChoice choice = outcome(PhotoChoice::Outcome::LibraryFile);
        choice.libraryFile = file.toStdString();
        answer(std::move(choice));
    });
    QObject::connect(files, &QDialog::rejected, files,
                     [this] { answer(outcome(PhotoChoice::Outcome::Cancelled)); });
    files->open();
}

void QtPhotoChooser::openCamera() {
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    // Answered without a dialog; the callback still comes from the event loop, as in the other
    // cases.
    if (cameras.isEmpty()) {
        answer(outcome(PhotoChoice::Outcome::NoCamera));
        return;
    }
    auto* finder = new QDialog(parent_);
    finder->setWindowTitle(QObject::tr("Take Photo"));
    finder->setWindowModality(Qt::WindowModal);
    finder->resize(640, 520);
    // These widgets are made without a parent; the layout installed on finder makes them its
    // children, so they are deleted with it.
    auto* video = new QVideoWidget;
    auto* shoot = new QPushButton(QObject::tr("Take Photo"));
    auto* cancel = new QPushButton(QObject::tr("Cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(shoot);
    auto* column = new QVBoxLayout(finder);
    column->addWidget(video, 1);
    column->addLayout(buttons);

    // The rear camera of a phone is the system's default one here.
    QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) device = cameras.front();
    // Camera, capture and session are children of the dialog: deleting the dialog is what frees
    // them and lets go of the device.
    auto* camera = new QCamera(device, finder);
    auto* capture = new QImageCapture(finder);
    auto* session = new QMediaCaptureSession(finder);
    session->setCamera(camera);
    session->setImageCapture(capture);
    session->setVideoOutput(video);
    dialog_ = finder;

    QObject::connect(camera, &QCamera::errorOccurred, finder,
                     [this](QCamera::Error error, const QString&) {
                         // A camera that is there but cannot be opened is one the system
                         // keeps from this program.
                         if (error != QCamera::NoError)
                             answer(outcome(PhotoChoice::Outcome::Refused));
                     });
    QObject::connect(capture, &QImageCapture::imageCaptured, finder,
                     [this](int, const QImage& image) {
                         PhotoChoice choice = outcome(PhotoChoice::Outcome::Image);
                         choice.image = photoImage(image);
                         answer(std::move(choice));
                     });
    // A capture asked for too early is no failure: the viewfinder stays open and the button can be
    // pressed again. Other capture errors end the request as Refused.
    QObject::connect(capture, &QImageCapture::errorOccurred, finder,
                     [this](int, QImageCapture::Error error, const QString&) {
                         if (error == QImageCapture::NotReadyError) return;
                         answer(outcome(PhotoChoice::Outcome::Refused));
                     });
    QObject::connect(shoot, &QPushButton::clicked, capture, [capture] {
        if (capture->isReadyForCapture()) capture->capture();
    });
    // The button goes through reject(), so Cancel, Escape and closing the window share the one
    // rejected handler below.
    QObject::connect(cancel, &QPushButton::clicked, finder, &QDialog::reject);
    QObject::connect(finder, &QDialog::rejected, finder,
                     [this] { answer(outcome(PhotoChoice::Outcome::Cancelled)); });
    camera->start();
    finder->open();
}

}  // namespace md
