/*
 * Listens to the scripts injected into a page and remembers what they report until the engine asks
 * about the matching navigation. Console lines arrive at consoleMessage(), which files link clicks
 * at once and hands POST forms to submissionCaptured(). That rebuilds the request, lets the
 * delegate decide from the queue and answers the waiting script. The two take functions then use
 * up the remembered entries, so one report accounts for one navigation.
 */
#include "shell/qt/web/PageBridge.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <algorithm>

#include "shell/qt/web/DelegateQueue.h"
#include "shell/qt/web/EngineUrls.h"
#include "shell/qt/web/QtWebProfile.h"

namespace md {

namespace {

// A click exactly 3000 ms old still counts; at 3001 ms takeLinkClick() drops it.
constexpr qint64 kLinkClickLifetimeMs = 3000;
// Applies to clicks and allowed submissions separately: a seventeenth entry pushes out the oldest,
// so reports that no navigation follows cannot pile up.
constexpr std::size_t kMaxRemembered = 16;

QString readResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// Two digits for each byte, padded with a zero: 10 gives "0a", so 16 bytes make exactly 32 digits.
QString randomHex(int bytes) {
    QString text;
    for (int i = 0; i < bytes; ++i) {
        text +=
            QString::number(QRandomGenerator::system()->bounded(256), 16).rightJustified(2, u'0');
    }
    return text;
}

// A script run in every frame of the page as each document is created, before its own scripts.
QWebEngineScript documentScript(const QString& name, QWebEngineScript::ScriptWorldId world,
                                const QString& source) {
    QWebEngineScript script;
    script.setName(name);
    script.setWorldId(world);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(source);
    return script;
}

// The fragment is not sent to the server, so "/send" and "/send#end" are the same target for a
// submission.
bool sameDocumentAddress(const QUrl& a, const QUrl& b) {
    return a.adjusted(QUrl::RemoveFragment) == b.adjusted(QUrl::RemoveFragment);
}

}  // namespace

PageBridge::PageBridge(QWebEnginePage& page, WebView& view, const QtWebProfile& profile,
                       DelegateQueue& queue, std::weak_ptr<bool> ownerAlive)
    : page_(&page),
      view_(view),
      profile_(profile),
      queue_(queue),
      ownerAlive_(std::move(ownerAlive)) {
    installScripts();
}

void PageBridge::installScripts() {
    // Letters first: the token is also a property name and a console prefix.
    token_ = QStringLiteral("md") + randomHex(16);
    // Known to the page's world too, so nothing of the token goes into it.
    submitEvent_ = QStringLiteral("md-submit-") + randomHex(4);

    // Both scripts must get the same event name, since it is what links the hook in the page's
    // world to the bridge in the application's world; only the bridge gets the token.
    const QString bridge = readResource(QStringLiteral(":/melodrift/webview/PageBridge.js"))
                               .replace(QStringLiteral("%TOKEN%"), token_)
                               .replace(QStringLiteral("%SUBMIT_EVENT%"), submitEvent_);
    const QString hook = readResource(QStringLiteral(":/melodrift/webview/SubmitHook.js"))
                             .replace(QStringLiteral("%SUBMIT_EVENT%"), submitEvent_);
    page_->scripts().insert(documentScript(QStringLiteral("melodrift-page-bridge"),
                                           QWebEngineScript::ApplicationWorld, bridge));
    page_->scripts().insert(
        documentScript(QStringLiteral("melodrift-submit-hook"), QWebEngineScript::MainWorld, hook));
}

void PageBridge::consoleMessage(const QString& message) {
    // Only our page script knows the token; the page's own console lines are not ours to read.
    if (!message.startsWith(token_ + u' ')) return;
    // Text that is not a JSON object parses to an empty one, whose empty kind matches neither
    // branch.
    const QJsonObject object =
        QJsonDocument::fromJson(message.mid(token_.size() + 1).toUtf8()).object();
    const QString kind = object.value(u"kind").toString();
    if (kind == u"link") {
        linkClicks_.emplace_back(QUrl(object.value(u"url").toString()),
                                 QDateTime::currentMSecsSinceEpoch());
        if (linkClicks_.size() > kMaxRemembered) linkClicks_.erase(linkClicks_.begin());
    } else if (kind == u"submit") {
        submissionCaptured(object);
    }
}

void PageBridge::submissionCaptured(const QJsonObject& message) {
    static const QRegularExpression kNonce(QStringLiteral("^[0-9a-f]{32}$"));
    const QString nonce = message.value(u"nonce").toString();
    // The nonce is pasted between quotes into the script run below, so anything but hex digits is
    // turned away before it gets there.
    if (!kNonce.match(nonce).hasMatch()) return;
    const QUrl action(message.value(u"url").toString());
    const bool mainFrame = message.value(u"mainFrame").toBool();

    WebRequest request;
    request.url = encodedUrl(action);
    request.method = "POST";
    request.mainFrame = mainFrame;
    request.mainDocumentUrl = mainFrame ? request.url : encodedUrl(page_->url());
    // The body travels as base64 because a JSON string cannot carry arbitrary bytes.
    request.body =
        QByteArray::fromBase64(message.value(u"body").toString().toLatin1()).toStdString();
    request.headers.set("Content-Type", message.value(u"contentType").toString().toStdString());
    const QString origin = message.value(u"origin").toString();
    if (!origin.isEmpty()) request.headers.set("Origin", origin.toStdString());
    // The form may sit in a sub-frame, so the referer comes from the frame's address in the
    // message and not from the page's.
    const QString referer = engineReferer(QUrl(message.value(u"frameUrl").toString()), action);
    if (!referer.isEmpty()) request.headers.set("Referer", referer.toStdString());
    if (!profile_.userAgent().isEmpty()) {
        request.headers.set("User-Agent", profile_.userAgent().toStdString());
    }

    // Decided from the event loop, where the delegate may run page script.
    queue_.deliver([this, request, nonce] {
        // A local copy, because the delegate may drop the view and ownerAlive_ would go with it.
        std::weak_ptr<bool> alive = ownerAlive_;
        WebViewDelegate* delegate = queue_.delegate();
        const bool allowed =
            !delegate || delegate->shouldStartLoad(view_, request, NavigationType::FormSubmitted);
        if (alive.expired() || !page_) return;
        if (allowed) {
            // Stored before the script hears the answer, so the entry is there when the page sends
            // the form and decideNavigation() looks for it.
            allowedSubmissions_.push_back({urlFromText(request.url), request});
            if (allowedSubmissions_.size() > kMaxRemembered) {
                allowedSubmissions_.erase(allowedSubmissions_.begin());
            }
        }
        // A refusal is passed on too: the nonce tells the script which waiting form the answer is
        // for.
        page_->runJavaScript(QStringLiteral("window['%1'].decide('%2', %3)")
                                 .arg(token_, nonce, allowed ? u"true" : u"false"),
                             QWebEngineScript::ApplicationWorld);
    });
}

bool PageBridge::takeLinkClick(const QUrl& url) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::erase_if(linkClicks_,
                  [now](const auto& click) { return now - click.second > kLinkClickLifetimeMs; });
    // The whole address must match, fragment included. Of several clicks on the same link the
    // oldest is used up first, leaving the newer ones for later navigations.
    auto found = std::find_if(linkClicks_.begin(), linkClicks_.end(),
                              [&](const auto& click) { return click.first == url; });
    if (found == linkClicks_.end()) return false;
    linkClicks_.erase(found);
    return true;
}

std::optional<PageBridge::AllowedSubmission> PageBridge::takeAllowedSubmission(const QUrl& url) {
    auto found =
        std::find_if(allowedSubmissions_.begin(), allowedSubmissions_.end(),
                     [&](const auto& allowed) { return sameDocumentAddress(allowed.url, url); });
    if (found == allowedSubmissions_.end()) return std::nullopt;
    AllowedSubmission allowed = std::move(*found);
    allowedSubmissions_.erase(found);
    return allowed;
}

}  // namespace md
