/*
 * Puts together the about text from the versions the libraries report at run time, and shows it
 * above a Close button.
 */
#include "shell/qt/window/AboutDialog.h"

#include <curl/curl.h>

#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "base/BuildSettings.h"
#include "shell/qt/widgets/WindowDialog.h"

namespace md {
namespace {

// No licence file ships with the sources yet; the line says so rather than claim one.
constexpr const char* kLicence = "Licence: not chosen yet; ask the authors before passing it on.";

}  // namespace

QString AboutDialog::text() {
    // libcurl owns this data, so nothing is freed; a null pointer puts "?" in the version's place
    // below.
    const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
    QStringList lines;
    lines << QStringLiteral("Melodrift %1").arg(QString::fromUtf8(build::version()))
          << QStringLiteral("Downloads, converts and plays the media of web pages.") << QString()
          << QString::fromUtf8(kLicence) << QString() << QStringLiteral("Built on:")
          << QStringLiteral("Qt %1 (LGPL 3)").arg(QString::fromUtf8(qVersion()))
          << QStringLiteral("Qt WebEngine %1, Chromium %2 (LGPL 3, BSD)")
                 .arg(QString::fromUtf8(qWebEngineVersion()),
                      QString::fromUtf8(qWebEngineChromiumVersion()))
          << QStringLiteral("libcurl %1 (curl licence)")
                 .arg(QString::fromUtf8(curl ? curl->version : "?"))
          << QStringLiteral("FFmpeg libraries, loaded for conversions (LGPL 2.1 or later)")
          << QStringLiteral("GStreamer through Qt Multimedia, for playing (LGPL 2.1 or later)");
    // The empty strings in the list become the blank lines between the blocks.
    return lines.join(QLatin1Char('\n'));
}

AboutDialog::AboutDialog(QWidget* window) : QDialog(window) {
    setWindowTitle(tr("About Melodrift"));
    makeWindowDialog(this);
    // Closing deletes the dialog, so it has to be made with new, and a pointer kept to it must be
    // a guarded one.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* label = new QLabel(text(), this);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so its click arrives as rejected; accepted would not be emitted
    // for it.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* column = new QVBoxLayout(this);
    column->addWidget(label);
    column->addWidget(buttons);
}

}  // namespace md
