#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/WebView.h"

class QJsonObject;
class QWebEnginePage;

namespace md {

class DelegateQueue;
class QtWebProfile;

// What the view's own page script tells it: the links the user activates and the POST forms
// the page is about to send. The script runs in a world of its own in every frame and speaks
// through console lines marked with a token only it knows; a captured form waits in the page
// until the delegate decides, and an allowed one is then sent by the page itself as it would
// have been. Main thread only; owned by its view.
class PageBridge {
  public:
    // A POST submission the delegate allowed, on its way back through the engine.
    struct AllowedSubmission {
        QUrl url;
        WebRequest request;
    };

    // Installs the scripts in `page`. `ownerAlive` expires when the view goes; the profile
    // outlives the view.
    PageBridge(QWebEnginePage& page, WebView& view, const QtWebProfile& profile,
               DelegateQueue& queue, std::weak_ptr<bool> ownerAlive);

    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    // A console line of the page; lines not from our script are ignored.
    void consoleMessage(const QString& message);
    // Whether the user activated a link to `url` lately; each activation is taken once.
    bool takeLinkClick(const QUrl& url);
    // The allowed submission to the document at `url`, taken once.
    std::optional<AllowedSubmission> takeAllowedSubmission(const QUrl& url);

  private:
    void installScripts();
    void submissionCaptured(const QJsonObject& message);

    QPointer<QWebEnginePage> page_;
    WebView& view_;
    const QtWebProfile& profile_;
    DelegateQueue& queue_;
    std::weak_ptr<bool> ownerAlive_;

    QString token_;
    QString submitEvent_;
    // Link activations with the time they were seen, oldest first.
    std::vector<std::pair<QUrl, qint64>> linkClicks_;
    std::vector<AllowedSubmission> allowedSubmissions_;
};

}  // namespace md
