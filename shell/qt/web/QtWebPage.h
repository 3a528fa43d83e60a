#pragma once

#include <QWebEnginePage>

namespace md {

class QtWebView;

// The engine page of one QtWebView. It only forwards the engine's questions to its view;
// after the view has gone (detach()) it refuses navigations and stays silent.
class QtWebPage final : public QWebEnginePage {
    Q_OBJECT

  public:
    QtWebPage(QWebEngineProfile* profile, QtWebView* owner, QObject* parent);

    QtWebView* owner() const { return owner_; }
    void detach() { owner_ = nullptr; }

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int lineNumber, const QString& sourceId) override;
    // Links and forms that ask for a new window load in this page: a tab has one page.
    QWebEnginePage* createWindow(WebWindowType type) override;

  private:
    QtWebView* owner_;
};

}  // namespace md
