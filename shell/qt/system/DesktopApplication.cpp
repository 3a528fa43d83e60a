/*
 * Quits through a zero-delay timer, so terminate() returns before the event loop ends.
 */
#include "shell/qt/system/DesktopApplication.h"

#include <QCoreApplication>
#include <QTimer>

namespace md {

void DesktopApplication::terminate(int status) {
    QTimer::singleShot(0, qApp, [status] { QCoreApplication::exit(status); });
}

}  // namespace md
