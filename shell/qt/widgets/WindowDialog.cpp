/*
 * Sets window flags and modality; call it before showing, as setWindowFlags() hides a visible
 * window.
 */
#include "shell/qt/widgets/WindowDialog.h"

#include <QDialog>

namespace md {

void makeWindowDialog(QDialog* dialog, bool modal) {
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
    if (modal) dialog->setWindowModality(Qt::WindowModal);
}

}  // namespace md
