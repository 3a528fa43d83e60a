// Parse ticks of browser tabs on the real engine: one tick (read the page, UTF-8, scan) on a 5 MB
// page, after changes of the page and on an unchanged page. The tick asks for the page and the
// engine answers while the main loop goes on: reported are the time until the page's text of
// now has been read and scanned and the longest the main loop was held meanwhile (the scan and
// the handing over of the pieces), and the longest stall of the main loop while five such tabs
// tick. Targets: a tick's work median at most 50 ms, no stall over 100 ms.
//
//   QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 bench_tab_ticks
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/SettingsKeys.h"
#include "browser/PageScript.h"
#include "browser/TabHost.h"
#include "browser/WebViewController.h"
#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
#include "platform/Paths.h"
#include "platform/UI.h"
#include "platform/posix/JsonSettingsStore.h"
#include "platform/posix/SystemClock.h"
#include "shell/qt/web/QtWebProfile.h"
#include "shell/qt/web/QtWebView.h"
#include "shell/qt/window/QtRunLoop.h"
#include "tests/qt/PageServer.h"
#include "tests/qt/WebViewHarness.h"

namespace {

using namespace md;
using test::waitUntil;

class BenchHost final : public TabHost {
  public:
    void askToDownload(const std::optional<std::string>&, const std::optional<std::string>&,
                       const std::optional<std::string>&, bool) override {}
    void networkBusy(bool) override {}
    void adjustControls() override {}
    void updateStatusView() override {}
    bool isShowingFiles() const override { return false; }
    void showDownloads() override {}
    bool isPresentingModal() const override { return false; }
    double controlsHeight() const override { return 0; }
    bool isControlsBarHidden() const override { return false; }
    void showControlsBarAt(double) override {}
    void showControlsBarAnimated() override {}
    void hideControlsBarAnimated() override {}
};

class BenchUI final : public md::UI {
  public:
    void show(Choice) override {}
    void setIdleTimerDisabled(bool) override {}
    void setNetworkActivityIndicatorVisible(bool) override {}
    void setBadgeNumber(int) override {}
    void copyToPasteboard(std::string_view) override {}
    bool openUrlElsewhere(std::string_view) override { return false; }
    void playSystemSound(std::string_view) override {}
};

class BenchPaths final : public Paths {
  public:
    std::string documents() const override { return "/tmp"; }
    std::string library() const override { return "/tmp"; }
    std::string temporary() const override { return "/tmp"; }
    std::string caches() const override { return "/tmp"; }
    std::string config() const override { return "/tmp"; }
    std::string videos() const override { return "/tmp"; }
    std::string resources() const override { return MELODRIFT_BENCH_RESOURCES; }
};

// About 5 MB of markup: paragraphs, plain links and media links, as a long listing page has.
std::string bigPage() {
    std::string page = "<html><head><title>big</title></head><body>\n";
    for (int i = 0; page.size() < 5 * 1024 * 1024; ++i) {
        page += "<p class=\"row\">Entry " + std::to_string(i) +
                " with some text to read before its links.</p><a href=\"/page/" +
                std::to_string(i) + ".html\">page</a> <a href=\"/media/clip-" + std::to_string(i) +
                ".mp4\">clip</a>\n";
    }
    return page + "</body></html>";
}

double percentile(std::vector<double> values, int percent) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t rank = (values.size() * percent + 99) / 100;
    return values[rank == 0 ? 0 : rank - 1];
}

// A tick scans the text kept and asks the engine for the page again; the answer comes while the
// main loop goes on and the new text is scanned when it is there.
struct Tick {
    double call = 0;     // the main loop's time in the tick itself: it asks for the page
    double scanned = 0;  // from the tick until the page's text of now has been scanned
    double stall = 0;    // the longest the main loop was held meanwhile (the scan, mostly)
};

void report(const char* what, const std::vector<Tick>& ticks) {
    std::vector<double> calls;
    std::vector<double> scanned;
    std::vector<double> stalls;
    for (const Tick& tick : ticks) {
        calls.push_back(tick.call);
        scanned.push_back(tick.scanned);
        stalls.push_back(tick.stall);
    }
    std::printf(
        "%s, 5 MB page: the tick asks in %.1f ms and the page is read and scanned %.1f ms "
        "later (medians); the longest hold of the main loop meanwhile: median %.1f ms, p95 "
        "%.1f ms, slowest %.1f ms (target: a tick's work, median <= 50 ms)\n",
        what, percentile(calls, 50), percentile(scanned, 50), percentile(stalls, 50),
        percentile(stalls, 95), percentile(stalls, 100));
}

// A change of the page as its own script makes one: the next tick has to read the page again.
void touch(QtWebView& view, int n) {
    view.stringByEvaluatingJavaScript("document.body.setAttribute('data-tick', '" +
                                      std::to_string(n) + "'); 'x'");
}

// Changes deeper in the page: a row's text in the middle, and rows added at the end.
void changeRow(QtWebView& view, int n) {
    view.stringByEvaluatingJavaScript(
        "var rows = document.getElementsByClassName('row');"
        "rows[Math.floor(rows.length / 2)].textContent = 'changed " +
        std::to_string(n) + "'; 'x'");
}

void addRows(QtWebView& view, int n) {
    view.stringByEvaluatingJavaScript(
        "for (var i = 0; i < 20; i++) {"
        "  var a = document.createElement('a');"
        "  a.href = '/media/added-" +
        std::to_string(n) +
        "-' + i + '.mp4'; a.textContent = 'added';"
        "  document.body.appendChild(a);"
        "} 'x'");
}

Tick timedTick(WebViewController& tab) {
    Tick tick;
    QElapsedTimer timer;
    timer.start();
    tab.doParseWebView();
    tick.call = timer.nsecsElapsed() / 1e6;
    QElapsedTimer sinceLast;
    sinceLast.start();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        tick.stall = std::max(tick.stall, sinceLast.nsecsElapsed() / 1e6);
        sinceLast.restart();
    });
    probe.start();
    waitUntil([&] { return !tab.isReadingPage(); }, 10'000);
    tick.stall = std::max(tick.stall, sinceLast.nsecsElapsed() / 1e6);
    tick.scanned = timer.nsecsElapsed() / 1e6;
    return tick;
}

// Five tabs ticking, each every second, spread over the second, for 10 s; a 1 ms timer measures
// the longest gap of the main loop.
enum class Ticks { OnUnchangedPages, AfterPageChanges, None };

// The same with the pages changed before each tick; with no ticks, the changes alone show what
// the engine's own work on a 5 MB page costs the main loop.
double longestStall(const std::vector<std::unique_ptr<WebViewController>>& tabs,
                    const std::vector<QtWebView*>& views, Ticks ticks) {
    const bool changing = ticks != Ticks::OnUnchangedPages;
    std::vector<std::unique_ptr<QTimer>> tickers;
    int changes = 1000;
    for (size_t i = 0; i < tabs.size(); ++i) {
        auto ticker = std::make_unique<QTimer>();
        ticker->setInterval(1000);
        WebViewController* tab = tabs[i].get();
        QtWebView* view = views[i];
        QObject::connect(ticker.get(), &QTimer::timeout, [=, &changes] {
            if (changing) touch(*view, ++changes);
            if (ticks != Ticks::None) tab->doParseWebView();
        });
        QTimer::singleShot(static_cast<int>(i * 200), ticker.get(),
                           [t = ticker.get()] { t->start(); });
        tickers.push_back(std::move(ticker));
    }
    QElapsedTimer sinceLast;
    sinceLast.start();
    double longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceLast.nsecsElapsed() / 1e6);
        sinceLast.restart();
    });
    probe.start();
    QElapsedTimer run;
    run.start();
    waitUntil([&] { return run.elapsed() >= 10'000; }, 11'000);
    probe.stop();
    return longest;
}

}  // namespace

int main(int argc, char** argv) {
    QtWebProfile::registerSchemes();
    QApplication app(argc, argv);

    test::PageServer server;
    server.page("/big", bigPage());
    if (!server.start()) return 1;

    JsonSettingsStore settings;
    settings.registerDefaultString(keys::kWebViewUserAgent, "MelodriftBench/1.0");
    HostTrust trust;
    QtWebProfile profile(settings, trust);
    QtRunLoop loop;
    BenchUI ui;
    SystemClock clock;
    CookieStore cookies(clock);
    BenchPaths paths;
    TapAndHoldCenter center;
    BenchHost host;

    QElapsedTimer sinceStart;
    sinceStart.start();
    std::vector<QtWebView*> views;
    std::vector<std::unique_ptr<WebViewController>> tabs;
    // MELODRIFT_BENCH_TABS: fewer tabs, to look at one alone.
    const int tabCount = std::clamp(qEnvironmentVariableIntValue("MELODRIFT_BENCH_TABS"), 0, 5);
    for (int tag = 1; tag <= (tabCount > 0 ? tabCount : 5); ++tag) {
        auto tab = std::make_unique<WebViewController>(
            tag,
            [&] {
                auto view = std::make_unique<QtWebView>(profile);
                view->setFrame({0, 0, 1024, 768});
                view->widget()->show();
                views.push_back(view.get());
                return std::unique_ptr<WebView>(std::move(view));
            },
            host, WebViewController::Services{settings, loop, ui, cookies, paths, center, trust});
        tab->viewDidLoad();
        tab->loadRequest(server.url("/big"));
        tabs.push_back(std::move(tab));
    }
    const bool loaded = waitUntil(
        [&] {
            return std::all_of(views.begin(), views.end(), [&](QtWebView* v) {
                return !v->isLoading() && v->request().url == server.url("/big");
            });
        },
        180'000);
    std::fprintf(stderr, "pages loaded after %.1f s\n", sinceStart.elapsed() / 1e3);
    if (!loaded) {
        for (QtWebView* v : views) {
            std::fprintf(stderr, "view: loading %d, address %s\n", v->isLoading(),
                         v->request().url.c_str());
        }
        std::fprintf(stderr, "pages did not load\n");
        return 1;
    }

    // Let the load events arrive (the page script goes in with them) and the first scans run.
    waitUntil([] { return false; }, 3000);

    // Ticks on the first tab: after a change of the page (the tick reads it) and on a page that
    // did not change since the last tick.
    std::vector<Tick> changed;
    std::vector<Tick> unchanged;
    std::vector<Tick> rowChanged;
    std::vector<Tick> rowsAdded;
    for (int i = 0; i < 20; ++i) {
        touch(*views[0], i);
        changed.push_back(timedTick(*tabs[0]));
        unchanged.push_back(timedTick(*tabs[0]));
        changeRow(*views[0], i);
        rowChanged.push_back(timedTick(*tabs[0]));
        addRows(*views[0], i);
        rowsAdded.push_back(timedTick(*tabs[0]));
    }
    std::printf("links listed: %zu\n", tabs[0]->scanner().links().size());
    // Where a read tick's time goes: reading the page out of the engine, and scanning it.
    std::vector<double> reads;
    std::vector<double> scans;
    for (int i = 0; i < 9; ++i) {
        QElapsedTimer timer;
        timer.start();
        const std::string page = views[0]->evaluateInAppWorld("document.documentElement.outerHTML");
        reads.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        tabs[0]->scanner().parseHtml(page, server.url("/big"));
        scans.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("reading the page: median %.1f ms; scanning it: median %.1f ms\n",
                percentile(reads, 50), percentile(scans, 50));
    // The read a changed page's tick makes, by the length of its pieces: longer pieces mean
    // fewer round trips but a longer hold of the main loop for each.
    PageScript script(*views[0], PageScript::readSource(paths));
    for (int length : {64 * 1024, 256 * 1024, 1024 * 1024, 8 * 1024 * 1024}) {
        std::vector<double> pieceReads;
        for (int i = 0; i < 9; ++i) {
            QElapsedTimer timer;
            timer.start();
            script.readPageText(length);
            pieceReads.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::printf("reading the page in pieces of %d K: median %.1f ms, slowest %.1f ms\n",
                    length / 1024, percentile(pieceReads, 50), percentile(pieceReads, 100));
    }
    report("parse tick, the body's attribute changed", changed);
    report("parse tick, page unchanged", unchanged);
    report("parse tick, a row's text changed", rowChanged);
    report("parse tick, 20 links added at the end", rowsAdded);

    std::printf(
        "longest main-loop stall, five tabs ticking, pages unchanged: %.1f ms "
        "(target: <= 100 ms)\n",
        longestStall(tabs, views, Ticks::OnUnchangedPages));
    std::printf(
        "longest main-loop stall, five tabs ticking, pages changed before each tick: "
        "%.1f ms (target: <= 100 ms)\n",
        longestStall(tabs, views, Ticks::AfterPageChanges));
    std::printf("longest main-loop stall, five pages changed each second, no ticks: %.1f ms\n",
                longestStall(tabs, views, Ticks::None));
    tabs.clear();
    return 0;
}
