#pragma once

class QDialog;

namespace md {

// Makes `dialog` a dialog of its window as desktops expect: a title and a close button, nothing
// to minimise or maximise, window-modal unless `modal` is false (a window to keep open beside
// the main one). Main thread only.
void makeWindowDialog(QDialog* dialog, bool modal = true);

}  // namespace md
