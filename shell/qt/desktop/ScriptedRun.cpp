#include "shell/qt/desktop/ScriptedRun.h"

#include <QApplication>
#include <QSaveFile>
#include <QStackedWidget>
#include <QThread>
#include <QTime>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/MainViewController.h"
#include "browser/LinkScanner.h"
#include "browser/WebViewController.h"
#include "shell/qt/desktop/DesktopApp.h"
#include "shell/qt/players/PlayerRun.h"
#include "shell/qt/window/ControlsView.h"
#include "shell/qt/window/DesktopPorts.h"
#include "shell/qt/window/MainWindow.h"

namespace md {
namespace {

constexpr int kQuitAfterLoadTimeoutMs = 60'000;
constexpr int kDumpStateTimeoutMs = 30'000;
// Longer than the tabs wait after a load before they scan it (video sites included).
constexpr int kScanGraceMs = 6'000;
constexpr int kFilesSettleMs = 5'000;
constexpr int kUnwindPollMs = 5;
constexpr int kFirstPaintAnswerMs = 2'000;
constexpr int kTabsWaitMs = 200;
constexpr int kSettlePollMs = 50;

// Whether two addresses name the same page, "http://host" being "http://host/".
bool samePage(QUrl a, QUrl b) {
    for (QUrl* url : {&a, &b}) {
        if (url->path().isEmpty()) url->setPath(QStringLiteral("/"));
        *url = url->adjusted(QUrl::NormalizePathSegments);
    }
    return a == b;
}

// Quits once the event loop is back at its outermost level. Asked from inside the core's
// handling of a load end, a quit at once would also end the nested loop in which the core then
// waits for the page's address, and the tab would be remembered without its page.
void quitWhenUnwound() {
    QTimer::singleShot(kUnwindPollMs, qApp, [] {
        if (QThread::currentThread()->loopLevel() > 1) {
            quitWhenUnwound();
            return;
        }
        QApplication::quit();
    });
}

double monotonicSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Writes to stderr when the page shown first painted, in seconds on the system's monotonic clock
// (the one a benchmark starting this process reads), then calls `done`. The page keeps the
// moment on the wall clock; the two clocks are compared here. A page not painted yet says so.
void reportFirstPaint(QWebEngineView* view, std::function<void()> done) {
    auto once = std::make_shared<std::function<void()>>(std::move(done));
    auto finish = [once] {
        if (!*once) return;
        std::function<void()> call = std::exchange(*once, nullptr);
        call();
    };
    if (!view) {
        finish();
        return;
    }
    view->page()->runJavaScript(
        QStringLiteral("(() => { const p = performance.getEntriesByName('first-paint')[0];"
                       " return p ? performance.timeOrigin + p.startTime : -1; })()"),
        QWebEngineScript::ApplicationWorld, [finish](const QVariant& answer) {
            const double paintedMs = answer.toDouble();
            if (paintedMs < 0) {
                std::fprintf(stderr, "melodrift-desktop: first paint: not yet\n");
            } else {
                const double age = monotonicSeconds(CLOCK_REALTIME) - paintedMs / 1000.0;
                std::fprintf(stderr, "melodrift-desktop: first paint: %.6f\n",
                             monotonicSeconds(CLOCK_MONOTONIC) - age);
            }
            finish();
        });
    // A page process that went away never answers.
    QTimer::singleShot(kFirstPaintAnswerMs, qApp, finish);
}

bool writeFile(const QString& path, const std::string& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(text.data(), static_cast<qint64>(text.size()));
    return file.commit();
}

}  // namespace

ScriptedRun::ScriptedRun(DesktopApp& app, Options options)
    : app_(app), options_(std::move(options)) {
    scanGrace_.setSingleShot(true);
    tabsWait_.setSingleShot(true);
    connect(&scanGrace_, &QTimer::timeout, this, [this] { finish(0); });
    connect(&tabsWait_, &QTimer::timeout, this, [this] { finish(0); });
    app_.setAfterRedraw([this] { screenChanged(); });
    connect(&app_.playerRun(), &PlayerRun::done, this, [this] {
        status_ = writeOutputs(app_.playerRun().status());
        quitWhenUnwound();
    });
    if (!options_.playsOnce) {
        QTimer::singleShot(waitsForScan() ? kDumpStateTimeoutMs : kQuitAfterLoadTimeoutMs, this,
                           [this] { finish(1); });
    }
}

ScriptedRun::~ScriptedRun() { app_.setAfterRedraw({}); }

bool ScriptedRun::waitsForScan() const {
    return !options_.showsFiles && (options_.statePath || options_.picturePath);
}

void ScriptedRun::begin() {
    MainViewController& screen = app_.screen();
    if (!options_.showsFiles && !options_.playsOnce) {
        tab_ = screen.tab();
        baseline_ = screen.loadCount(*tab_);
    }
    if (options_.showsFiles && (options_.statePath || options_.picturePath)) {
        // After the pane's first redraw, once the tabs' first pages have their titles (their own
        // pages load at once; a network page gets a few seconds).
        auto* settle = new QTimer(this);
        connect(settle, &QTimer::timeout, this, [this, settle, started = QTime::currentTime()] {
            if (app_.otherTabsLoading() && started.msecsTo(QTime::currentTime()) < kFilesSettleMs)
                return;
            settle->stop();
            status_ = writeOutputs(0);
            quitWhenUnwound();
        });
        settle->start(kSettlePollMs);
    }
}

void ScriptedRun::screenChanged() {
    if (!tab_ || titlePrinted_) return;
    MainViewController& screen = app_.screen();
    const WebViewController* tab = screen.getWebViewController(*tab_);
    const WebView* view = tab ? tab->webView() : nullptr;
    if (screen.loadCount(*tab_) <= baseline_ || !view || view->isLoading()) return;
    // The tab's first page (empty, restored or the start page) may end after the address was
    // handed over, before the engine took the new load up.
    const std::optional<DesktopApp::EngineLoad>& lastLoad = app_.lastLoad(*tab_);
    if (pageHanded_ && (!lastLoad || !samePage(lastLoad->requested, *pageHanded_) ||
                        screen.loadCount(*tab_) <= lastLoad->coreLoads))
        return;
    if (options_.quitAfterLoad) {
        // The engine's title: the tab may hear of the end of an earlier page after the engine
        // finished this one, and take its title only then.
        std::printf("%s\n", pageHanded_ && lastLoad ? qPrintable(lastLoad->title)
                                                    : tab->webButtonTitle().c_str());
        std::fflush(stdout);
        const int exitStatus = lastLoad && lastLoad->ok ? 0 : 1;
        if (!options_.reportsFirstPaint) {
            finish(exitStatus);
            return;
        }
        titlePrinted_ = true;
        reportFirstPaint(qobject_cast<QWebEngineView*>(app_.webViews().pageOf(*tab_)),
                         [this, exitStatus] { finish(exitStatus); });
    } else if (lastLoad && !lastLoad->ok) {
        // A page that failed has nothing to scan.
        finish(1);
    } else if (!tab->scanner().links().items().empty()) {
        finish(0);
    } else if (!scanGrace_.isActive()) {
        scanGrace_.start(kScanGraceMs);
    }
}

void ScriptedRun::finish(int exitStatus) {
    if (!tab_) return;
    if (options_.picturePath && exitStatus == 0 && app_.otherTabsLoading()) {
        // The picture shows every tab's title: the restored tabs finish first.
        if (!tabsWait_.isActive()) tabsWait_.start(kTabsWaitMs);
        return;
    }
    status_ = writeOutputs(exitStatus);
    tab_.reset();
    quitWhenUnwound();
}

int ScriptedRun::writeOutputs(int exitStatus) {
    if (options_.statePath && !writeFile(*options_.statePath, app_.screen().viewStateJson())) {
        std::fprintf(stderr, "melodrift-desktop: cannot write %s\n",
                     qPrintable(*options_.statePath));
        exitStatus = 1;
    }
    if (options_.picturePath) {
        app_.controls().refresh();
        if (!app_.window().grab().save(*options_.picturePath, "PNG")) {
            std::fprintf(stderr, "melodrift-desktop: cannot write %s\n",
                         qPrintable(*options_.picturePath));
            exitStatus = 1;
        }
    }
    return exitStatus;
}

}  // namespace md
