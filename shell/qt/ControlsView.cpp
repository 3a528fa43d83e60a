/*
 * Draws the tab strip, the header bar and the links list from the main screen's state, and turns
 * clicks and keys into calls on that screen or its current tab. The constructor builds the widgets
 * once and wires them; refresh() then copies the state into them in three parts. Handlers look up
 * the current tab when they run, so they need no rewiring when the tab changes. Opening, choosing
 * or closing a tab, submitting a field and deleting a link redraw at once; back, forward and
 * reload leave that to a later refresh().
 */
#include "shell/qt/ControlsView.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/MainViewController.h"
#include "browser/LinksTable.h"
#include "browser/WebViewController.h"
#include "shell/qt/Artwork.h"

namespace md {
namespace {

// A list of tens of thousands of rows helps nobody and costs a redraw each time.
constexpr int kMostLinksShown = 1000;

QString text(const std::string& s) { return QString::fromStdString(s); }

QToolButton* iconButton(const char* image, const QString& tip) {
    // Created without a parent; adding the button to a row of the view's layout gives it one.
    auto* button = new QToolButton;
    button->setIcon(Artwork::icon(image));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

// A field shows the core's text unless the user is typing in it.
void showText(QLineEdit& field, const std::string& value) {
    // The comparison matters as well as the focus: setText() moves the cursor and clears the undo
    // history even when the text is the same.
    if (!field.hasFocus() && field.text() != text(value)) field.setText(text(value));
}

}  // namespace

ControlsView::ControlsView(MainViewController& screen, QWidget* parent)
    : QWidget(parent),
      screen_(screen),
      addButton_(iconButton("tabadd.png", tr("New tab"))),
      backButton_(iconButton("back.png", tr("Back"))),
      forwardButton_(iconButton("forward.png", tr("Forward"))),
      refreshButton_(iconButton("refresh.png", tr("Reload"))),
      urlField_(new QLineEdit),
      searchField_(new QLineEdit),
      linksBox_(new QWidget),
      linksTitle_(new QLabel),
      links_(new QListWidget) {
    auto* tabsRow = new QHBoxLayout;
    tabsRow->setContentsMargins(4, 4, 4, 0);
    // A button is made for each possible tab up front, and refreshTabs() hides those not in use.
    // Tags start at 1.
    for (int tag = 1; tag <= MainViewController::kTabCount; ++tag) {
        auto* button = new QToolButton;
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setFixedWidth(200);
        // The tag is captured by value because the loop variable is gone by the time of a click.
        connect(button, &QToolButton::clicked, this, [this, tag] {
            screen_.showWeb(tag);
            refresh();
        });
        tabButtons_.push_back(button);
        tabsRow->addWidget(button);
    }
    connect(addButton_, &QToolButton::clicked, this, [this] {
        screen_.addWeb();
        refresh();
    });
    tabsRow->addWidget(addButton_);
    tabsRow->addStretch();

    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(4, 0, 4, 4);
    // A click toggles a checkable button by itself; refreshHeader() sets it back to what the
    // header bar says.
    refreshButton_->setCheckable(true);
    connect(backButton_, &QToolButton::clicked, this,
            [this] { screen_.currentWebViewController().goBack(); });
    connect(forwardButton_, &QToolButton::clicked, this,
            [this] { screen_.currentWebViewController().goForward(); });
    connect(refreshButton_, &QToolButton::clicked, this,
            [this] { screen_.currentWebViewController().goRefresh(); });
    urlField_->setPlaceholderText(tr("Address"));
    urlField_->setClearButtonEnabled(true);
    searchField_->setPlaceholderText(tr("Search"));
    searchField_->setClearButtonEnabled(true);
    searchField_->setMaximumWidth(260);
    // The order counts: the tab gets the text before it is told of the return key, and the field
    // gives up the focus before refresh(), since showText() leaves a focused field alone.
    auto submit = [this](QLineEdit* field, HeaderBar::Field which) {
        WebViewController& tab = screen_.currentWebViewController();
        tab.setFieldText(which, field->text().toStdString());
        field->clearFocus();
        tab.textFieldShouldReturn(which);
        refresh();
    };
    connect(urlField_, &QLineEdit::returnPressed, this,
            [this, submit] { submit(urlField_, HeaderBar::Field::Url); });
    connect(searchField_, &QLineEdit::returnPressed, this,
            [this, submit] { submit(searchField_, HeaderBar::Field::Search); });
    for (QWidget* w : {static_cast<QWidget*>(backButton_), static_cast<QWidget*>(forwardButton_),
                       static_cast<QWidget*>(refreshButton_), static_cast<QWidget*>(urlField_),
                       static_cast<QWidget*>(searchField_)})
        headerRow->addWidget(w);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addLayout(tabsRow);
    column->addLayout(headerRow);

    linksTitle_->setTextFormat(Qt::PlainText);
    links_->setWordWrap(false);
    links_->setTextElideMode(Qt::ElideMiddle);
    // The list is filled from the table's row 0 upwards without gaps, so a list row serves
    // directly as the table's index.
    connect(links_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        screen_.currentWebViewController().linksTable().didSelectRow(
            static_cast<std::size_t>(links_->row(item)));
    });
    // Delete removes the chosen link from the list (the row's delete action).
    auto* remove = new QShortcut(QKeySequence::Delete, links_);
    // Active just while the list itself has the focus, so Delete in the address or search field
    // still edits text.
    remove->setContext(Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, [this] {
        const int row = links_->currentRow();
        // currentRow() is -1 when no row is current, and the cast would turn that into a huge
        // index.
        if (row < 0) return;
        screen_.currentWebViewController().linksTable().commitDelete(static_cast<std::size_t>(row));
        refresh();
    });
    auto* linksColumn = new QVBoxLayout(linksBox_);
    linksColumn->setContentsMargins(4, 4, 4, 4);
    linksColumn->addWidget(linksTitle_);
    linksColumn->addWidget(links_);
    linksBox_->setMinimumWidth(280);
    addShortcuts();
    // Comes last because it touches the tab buttons, both fields and the list, which must all
    // exist by now.
    refresh();
}

void ControlsView::addShortcuts() {
    // Window-wide, so they work while the page has the keyboard.
    auto add = [this](const QKeySequence& keys, auto action,
                      Qt::ShortcutContext context = Qt::WindowShortcut) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(context);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_L), [this] {
        urlField_->setFocus(Qt::ShortcutFocusReason);
        // With the old address selected, the first key typed replaces it.
        urlField_->selectAll();
    });
    add(QKeySequence(Qt::CTRL | Qt::Key_K), [this] {
        searchField_->setFocus(Qt::ShortcutFocusReason);
        searchField_->selectAll();
    });
    add(QKeySequence(Qt::CTRL | Qt::Key_T), [this] {
        screen_.addWeb();
        refresh();
    });
    add(QKeySequence(Qt::CTRL | Qt::Key_W), [this] {
        screen_.closeWeb(screen_.tab());
        refresh();
    });
    add(QKeySequence(Qt::ALT | Qt::Key_Left),
        [this] { screen_.currentWebViewController().goBack(); });
    add(QKeySequence(Qt::ALT | Qt::Key_Right),
        [this] { screen_.currentWebViewController().goForward(); });
    add(QKeySequence(Qt::Key_F5), [this] { screen_.currentWebViewController().goRefresh(); });
    // Escape while typing gives the field back its address or search text.
    // Only there: the page keeps its own Escape.
    add(
        QKeySequence(Qt::Key_Escape),
        [this] {
            // Both fields must lose the focus before refresh(), or showText() would keep the
            // half-typed text.
            for (QLineEdit* field : {urlField_, searchField_}) field->clearFocus();
            refresh();
        },
        Qt::WidgetWithChildrenShortcut);
}

// The box has no parent from the constructor, so it is deleted by hand. If a window has adopted
// it, deleting it here also takes it out of that window, which must not have destroyed it earlier.
ControlsView::~ControlsView() { delete linksBox_; }

QWidget& ControlsView::linksList() { return *linksBox_; }

void ControlsView::refresh() {
    refreshTabs();
    refreshHeader();
    refreshLinks();
}

void ControlsView::refreshTabs() {
    const TabStrip& strip = screen_.tabStrip();
    for (int tag = 1; tag <= MainViewController::kTabCount; ++tag) {
        // Tag 1 is at index 0; at() throws if the two ever get out of step.
        QToolButton* button = tabButtons_.at(tag - 1);
        const TabStrip::Button& state = strip.button(tag);
        const WebViewController& tab = screen_.webViewController(tag);
        // Titles are plain text: a page cannot make its title an image or a shortcut.
        QString title = text(tab.webButtonTitle());
        // Qt reads a single "&" in a button's text as a shortcut mark, so "Q&A" is set as "Q&&A"
        // and drawn as "Q&A".
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // 180 pixels of text leave 20 of the button's fixed 200 for its frame.
        const QString shown = button->fontMetrics().elidedText(title, Qt::ElideRight, 180);
        if (button->text() != shown) button->setText(shown);
        button->setToolTip(text(tab.webButtonTitle()));
        button->setVisible(!state.hidden);
        button->setChecked(tag == screen_.tab());
    }
}

void ControlsView::refreshHeader() {
    const HeaderBar& header = screen_.currentWebViewController().headerBar();
    backButton_->setEnabled(header.backEnabled);
    forwardButton_->setEnabled(header.forwardEnabled);
    refreshButton_->setChecked(header.refreshSelected);
    refreshButton_->setIcon(
        Artwork::icon(header.refreshSelected ? "refreshselected.png" : "refresh.png"));
    showText(*urlField_, header.urlText);
    showText(*searchField_, header.searchText);
}

void ControlsView::refreshLinks() {
    LinksTable& table = screen_.currentWebViewController().linksTable();
    const std::size_t count = table.numberOfRows();
    // Gives the full count although the list is capped: with 2500 links the title says 2500 and
    // the list holds 1000 rows.
    linksTitle_->setText(tr("LINKS (%1)").arg(count));
    const std::size_t shown = std::min<std::size_t>(count, kMostLinksShown);
    std::vector<LinkRow> rows;
    std::vector<std::string> links;
    rows.reserve(shown);
    links.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        rows.push_back(table.row(i));
        links.push_back(rows.back().detail);
    }
    // Returning here leaves the widget untouched, so the selection and scroll position survive a
    // refresh that finds the same links in the same order.
    if (links == shownLinks_) return;
    shownLinks_ = std::move(links);
    links_->clear();
    for (const LinkRow& row : rows) {
        auto* item = new QListWidgetItem(Artwork::icon("download.png"),
                                         text(row.title) + QLatin1Char('\n') + text(row.detail));
        item->setToolTip(text(row.detail));
        links_->addItem(item);
    }
}

}  // namespace md
