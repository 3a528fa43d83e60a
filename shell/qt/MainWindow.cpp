#include "shell/qt/MainWindow.h"

#include <QLineEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "shell/qt/QtWebView.h"

namespace md {

// One tab: its web view, and a delegate that shows what the view does in the tab strip and
// the address field. It allows every load.
class MainWindow::Tab final : public WebViewDelegate {
  public:
    Tab(MainWindow& window, int index, QtWebProfile& profile)
        : window_(window), index_(index), view_(profile) {
        view_.setTag(index + 1);
        view_.setDelegate(this);
    }
    ~Tab() override { view_.setDelegate(nullptr); }

    QtWebView& view() { return view_; }

    bool shouldStartLoad(WebView&, const WebRequest&, NavigationType) override { return true; }
    void didStartLoad(WebView&) override {}
    void didFinishLoad(WebView&) override {
        QString title =
            QString::fromStdString(view_.stringByEvaluatingJavaScript("document.title"));
        window_.tabStrip_->setTabText(index_, title.isEmpty() ? QStringLiteral("Untitled") : title);
        window_.showAddress(index_);
        emit window_.pageLoaded(index_, true, title);
    }
    void didFailLoad(WebView&, const WebError&) override {
        window_.showAddress(index_);
        emit window_.pageLoaded(index_, false, {});
    }
    void didReceiveAuthenticationChallenge(WebView&, const AuthChallenge&,
                                           AuthAnswer answer) override {
        answer(std::nullopt);
    }
    void didScroll(WebView&) override {}

  private:
    MainWindow& window_;
    int index_;
    QtWebView view_;
};

MainWindow::MainWindow(QtWebProfile& profile, QWidget* parent)
    : QMainWindow(parent),
      tabStrip_(new QTabBar),
      addressField_(new QLineEdit),
      pageArea_(new QStackedWidget) {
    setWindowTitle(QStringLiteral("Melodrift"));
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tabStrip_);
    layout->addWidget(addressField_);
    layout->addWidget(pageArea_, 1);
    setCentralWidget(central);

    tabStrip_->setExpanding(true);
    addressField_->setPlaceholderText(QStringLiteral("Address"));
    addressField_->setClearButtonEnabled(true);
    for (int i = 0; i < kTabCount; ++i) {
        tabs_.push_back(std::make_unique<Tab>(*this, i, profile));
        tabStrip_->addTab(QStringLiteral("Untitled"));
        pageArea_->addWidget(tabs_.back()->view().widget());
    }
    connect(tabStrip_, &QTabBar::currentChanged, this, &MainWindow::tabChanged);
    connect(addressField_, &QLineEdit::returnPressed, this, &MainWindow::addressEntered);
    resize(1024, 768);
}

MainWindow::~MainWindow() {
    // The views' widgets belong to the views, not to the page area.
    for (auto& tab : tabs_) tab->view().widget()->setParent(nullptr);
}

void MainWindow::open(int tab, const std::string& url) {
    UrlRequest request;
    request.url = url;
    tabs_.at(tab)->view().loadRequest(request);
    showTab(tab);
    addressField_->setText(QString::fromStdString(url));
}

QtWebView& MainWindow::view(int tab) { return tabs_.at(tab)->view(); }

int MainWindow::currentTab() const { return tabStrip_->currentIndex(); }

void MainWindow::showTab(int tab) {
    tabStrip_->setCurrentIndex(tab);
    pageArea_->setCurrentIndex(tab);
}

void MainWindow::showAddress(int tab) {
    if (tab != currentTab() || addressField_->hasFocus()) return;
    addressField_->setText(QString::fromStdString(tabs_.at(tab)->view().request().url));
}

void MainWindow::addressEntered() {
    const QUrl url = QUrl::fromUserInput(addressField_->text());
    if (url.isValid()) open(currentTab(), url.toEncoded().toStdString());
}

void MainWindow::tabChanged(int tab) {
    pageArea_->setCurrentIndex(tab);
    addressField_->setText(QString::fromStdString(tabs_.at(tab)->view().request().url));
}

}  // namespace md
