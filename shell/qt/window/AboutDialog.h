#pragma once

#include <QDialog>

namespace md {

// About Melodrift: the version, the licence and the libraries the application is built on with
// their versions and licences. Window-modal over the main window. Main thread only.
class AboutDialog final : public QDialog {
    Q_OBJECT

  public:
    explicit AboutDialog(QWidget* window);

    // The text shown, as plain text: the version line, the licence and one line per library.
    static QString text();
};

}  // namespace md
