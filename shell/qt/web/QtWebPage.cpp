/*
 * Hands the engine's navigation questions and the page's console output to the owning view for as
 * long as there is one.
 */
#include "shell/qt/web/QtWebPage.h"

#include "shell/qt/web/QtWebView.h"

namespace md {

QtWebPage::QtWebPage(QWebEngineProfile* profile, QtWebView* owner, QObject* parent)
    : QWebEnginePage(profile, parent), owner_(owner) {}

bool QtWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    return owner_ && owner_->decideNavigation(url, type, isMainFrame);
}

void QtWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                         const QString&) {
    // Lines of the page itself go along too; they are told apart later by the token.
    if (owner_) owner_->consoleMessage(message);
}

QWebEnginePage* QtWebPage::createWindow(WebWindowType) { return this; }

}  // namespace md
