/*
 * Fails each request it is given at once, reading nothing from it.
 */
#include "shell/qt/web/CallbackSchemeHandler.h"

#include <QWebEngineUrlRequestJob>

namespace md {

void CallbackSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    job->fail(QWebEngineUrlRequestJob::RequestAborted);
}

}  // namespace md
