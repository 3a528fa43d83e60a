/*
 * Shows the tabs, the header fields and the links panel from the state the screen object holds,
 * and passes clicks, keys and typing back to it. Many handlers call the screen or its current tab
 * and then refresh(), which reads the state again and sets the widgets from it. The widgets are
 * built once, in the constructor; later only their text, place and visibility change, apart from
 * the link rows, which are made anew when the addresses differ. The links box belongs to no layout
 * here: linksList() hands it out to be placed, and the destructor deletes it.
 */
#include "shell/qt/window/ControlsView.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/MainViewController.h"
#include "browser/LinksTable.h"
#include "browser/WebViewController.h"
#include "shell/qt/widgets/Artwork.h"
#include "shell/qt/widgets/ReadableAddresses.h"
#include "shell/qt/window/TabActions.h"

namespace md {
namespace {

// A list of tens of thousands of rows helps nobody and costs a redraw each time.
constexpr int kMostLinksShown = 1000;
// Room left in a tab button for its close button.
constexpr int kTitleInset = 44;

QString text(const std::string& s) { return QString::fromStdString(s); }

// The button has no parent yet; it gets one from the layout it is added to.
QToolButton* iconButton(const char* image, const QString& tip) {
    auto* button = new QToolButton;
    button->setIcon(Artwork::icon(image));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

// Button texts are plain: "&" in a page's title is no shortcut.
QString plain(QString s) { return s.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// A field shows the core's text unless the user is typing in it.
void showText(QLineEdit& field, const std::string& value) {
    // setText() moves the cursor, drops the selection and clears the undo history, so an equal
    // text is not set again.
    if (!field.hasFocus() && field.text() != text(value)) field.setText(text(value));
}

// The casts cut fractions off toward zero: 119.8 gives 119, not 120.
QRect rectOf(const ViewRect& r) {
    return QRect(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                 static_cast<int>(r.height));
}

}  // namespace

ControlsView::ControlsView(MainViewController& screen, QWidget* parent)
    : QWidget(parent),
      screen_(screen),
      filesButton_(iconButton("filetab.png", tr("Files"))),
      stripScroll_(new QScrollArea),
      strip_(new QWidget),
      addButton_(iconButton("tabadd.png", tr("New tab"))),
      spinner_(new QProgressBar),
      infoButton_(iconButton("info", tr("Settings and help"))),
      header_(new QWidget),
      backButton_(iconButton("back.png", tr("Back"))),
      forwardButton_(iconButton("forward.png", tr("Forward"))),
      refreshButton_(iconButton("refresh.png", tr("Reload"))),
      bookmarksButton_(iconButton("bookmarkblack.png", tr("Bookmarks"))),
      urlField_(new QLineEdit),
      cancelButton_(new QToolButton),
      searchField_(new QLineEdit),
      linksBox_(new QWidget),
      linksStrip_(new QToolButton),
      linksFilter_(new QLineEdit),
      links_(new QListWidget) {
    buildStrip();

    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(4, 0, 4, 4);
    // Checkable so that refreshHeader() can show the reload state. A click flips the check by
    // itself; the next refresh sets it from the header again.
    refreshButton_->setCheckable(true);
    connect(backButton_, &QToolButton::clicked, this,
            [this] { screen_.currentWebViewController().goBack(); });
    connect(forwardButton_, &QToolButton::clicked, this,
            [this] { screen_.currentWebViewController().goForward(); });
    connect(refreshButton_, &QToolButton::clicked, this,
            [this] { screen_.currentWebViewController().goRefresh(); });
    connect(bookmarksButton_, &QToolButton::clicked, this, [this] { screen_.doBookmarks(); });
    urlField_->setPlaceholderText(tr("Address"));
    urlField_->setClearButtonEnabled(true);
    searchField_->setPlaceholderText(tr("Search"));
    searchField_->setClearButtonEnabled(true);
    searchField_->setMaximumWidth(260);
    cancelButton_->setText(tr("Cancel"));
    cancelButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(cancelButton_, &QToolButton::clicked, this, [this] { cancelEditing(); });
    // The text goes to the tab before the focus goes: clearFocus() sends a FocusOut at once, which
    // eventFilter() answers with endEditing() and a refresh, and that refresh writes the tab's
    // text into the field. With the order turned round, an older text could replace what was
    // typed.
    auto submit = [this](QLineEdit* field, HeaderBar::Field which) {
        WebViewController& tab = screen_.currentWebViewController();
        tab.setFieldText(which, field->text().toStdString());
        field->clearFocus();
        tab.textFieldShouldReturn(which);
        refresh();
    };
    // submit is captured by copy, as the local one is gone once the constructor returns.
    connect(urlField_, &QLineEdit::returnPressed, this,
            [this, submit] { submit(urlField_, HeaderBar::Field::Url); });
    connect(searchField_, &QLineEdit::returnPressed, this,
            [this, submit] { submit(searchField_, HeaderBar::Field::Search); });
    // What is typed is the tab's, so that Cancel and other tabs find it there.
    connect(urlField_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        // textEdited leaves out text put in by setText(), so what showText() writes is not sent
        // back to the tab as typing.
        screen_.currentWebViewController().setFieldText(HeaderBar::Field::Url, typed.toStdString());
    });
    connect(searchField_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        screen_.currentWebViewController().setFieldText(HeaderBar::Field::Search,
                                                        typed.toStdString());
    });
    // Focus changes of both fields go through eventFilter(), which starts and ends editing in the
    // tab.
    for (QLineEdit* field : {urlField_, searchField_}) field->installEventFilter(this);
    // The casts give the braced list one element type, without which the loop does not compile.
    // The order here is the order on screen, left to right.
    for (QWidget* w : {static_cast<QWidget*>(backButton_), static_cast<QWidget*>(forwardButton_),
                       static_cast<QWidget*>(refreshButton_),
                       static_cast<QWidget*>(bookmarksButton_), static_cast<QWidget*>(urlField_),
                       static_cast<QWidget*>(cancelButton_), static_cast<QWidget*>(searchField_)})
        headerRow->addWidget(w);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // Kept as a member because addMenuButton() adds to this row after construction.
    topRow_ = new QHBoxLayout;
    topRow_->setContentsMargins(4, 4, 4, 0);
    topRow_->addWidget(filesButton_);
    // The stretch gives the strip the width the other widgets of the row leave over.
    topRow_->addWidget(stripScroll_, 1);
    topRow_->addWidget(addButton_);
    topRow_->addWidget(spinner_);
    topRow_->addWidget(infoButton_);
    column->addLayout(topRow_);
    column->addWidget(header_);

    buildLinksPanel();
    addShortcuts();
    // Comes last: refreshTabs() looks up a button for each tag, and those exist only after
    // buildStrip().
    refresh();
}

// Makes the buttons of every tab at once, in use or not; refreshTabs() then names, places, shows
// or hides them. Both vectors are filled in tag order, so tag 1 is at index 0 and tag t at t - 1.
void ControlsView::buildStrip() {
    const TabStrip& strip = screen_.tabStrip();
    for (int tag = 1; tag <= MainViewController::kTabCount; ++tag) {
        auto* button = new QToolButton(strip_);
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // The tab's picture behind its title: the selected tab stands out.
        button->setStyleSheet(
            QStringLiteral(
                "QToolButton { border-image: url(%1) 0 stretch; padding: 0 %2px 0 8px;"
                " text-align: left; }"
                "QToolButton:checked { border-image: url(%3) 0 stretch; font-weight: bold; }")
                .arg(Artwork::path("tab"))
                .arg(kTitleInset - 8)
                .arg(Artwork::path("tabselected")));
        // A click on a checkable button flips it, so a click on the selected tab would leave it
        // unchecked; refresh() sets the check from the strip again.
        connect(button, &QToolButton::clicked, this, [this, tag] {
            screen_.showWeb(tag);
            refresh();
        });
        // A sibling of the tab button, not its child, so refreshTabs() can place and raise it on
        // its own, in the strip's coordinates.
        auto* close = new QToolButton(strip_);
        close->setIcon(Artwork::icon("tabclose"));
        close->setToolTip(tr("Close tab"));
        close->setAutoRaise(true);
        connect(close, &QToolButton::clicked, this, [this, tag] {
            TabActions::close(screen_, tag);
            refresh();
        });
        tabButtons_.push_back(button);
        closeButtons_.push_back(close);
    }
    // Beside the strip, not in it: the strip scrolls, "+" always shows, and with every tab in
    // use it says why nothing opens.
    connect(addButton_, &QToolButton::clicked, this, [this] { addTab(); });
    connect(filesButton_, &QToolButton::clicked, this, [this] {
        screen_.showDownloads();
        refresh();
    });
    connect(infoButton_, &QToolButton::clicked, this, [this] { screen_.doInfo(); });
    filesButton_->setCheckable(true);
    filesButton_->setIconSize(Artwork::naturalSize("filetab.png"));

    // The first tab's frame gives the height for the whole strip; while that frame has no height,
    // the strip's geometry gives it.
    const int height = static_cast<int>(strip.button(1).frame.height > 0
                                            ? strip.button(1).frame.height
                                            : TabStrip::geometryFor(true).buttonHeight);
    stripScroll_->setWidget(strip_);
    // refreshTabs() sizes the strip to its content. A resizable widget would be fitted to the
    // scroll area instead.
    stripScroll_->setWidgetResizable(false);
    stripScroll_->setFrameShape(QFrame::NoFrame);
    stripScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip scrolls to the selected tab by itself, and by the wheel; a scroll bar would
    // take a row of its own.
    stripScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stripScroll_->setFixedHeight(height);
    stripScroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A wheel event that the buttons and the strip leave alone travels up to the viewport, so the
    // filter watches there.
    stripScroll_->viewport()->installEventFilter(this);

    // A turning bar, as long as anything is on the network.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(48, 8);
    spinner_->setToolTip(tr("Busy"));
}

void ControlsView::buildLinksPanel() {
    linksStrip_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    linksStrip_->setIcon(Artwork::icon("linksstrip"));
    linksStrip_->setAutoRaise(true);
    linksStrip_->setIconSize(Artwork::naturalSize("linksstrip"));
    QFont bold = linksStrip_->font();
    bold.setBold(true);
    linksStrip_->setFont(bold);
    linksStrip_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    linksStrip_->setFixedHeight(static_cast<int>(LinksPanel::stripHeightFor(true)));
    connect(linksStrip_, &QToolButton::clicked, this, [this] {
        screen_.showHideStatusView();
        refresh();
    });

    links_->setWordWrap(false);
    links_->setTextElideMode(Qt::ElideMiddle);
    // The view measures one row and uses that size for the others. This fits because
    // refreshLinks() builds the rows alike, a title above an address; rows of differing heights
    // would be laid out wrongly.
    links_->setUniformItemSizes(true);
    // Grows with the window below the page (the window's splitter gives it its share).
    links_->setMinimumHeight(120);
    links_->setSpacing(3);
    links_->setIconSize(Artwork::naturalSize("download.png"));
    linksFilter_->setPlaceholderText(tr("Filter links"));
    linksFilter_->setClearButtonEnabled(true);
    // textChanged is emitted however the text changes, so the rows also come back when the clear
    // button empties the field.
    connect(linksFilter_, &QLineEdit::textChanged, this, [this] { filterLinks(); });
    // Typing in the list filters it; Down goes back to the rows.
    links_->installEventFilter(this);
    linksFilter_->installEventFilter(this);
    auto* ask = new QShortcut(QKeySequence(Qt::Key_Return), links_);
    // Only while the list itself has the focus: Return in the filter or in a header field has
    // another meaning.
    ask->setContext(Qt::WidgetShortcut);
    connect(ask, &QShortcut::activated, this, [this] { askForLink(links_->currentRow()); });
    // Qt tells the keypad's Enter from Return, so it needs a shortcut of its own.
    auto* askEnter = new QShortcut(QKeySequence(Qt::Key_Enter), links_);
    askEnter->setContext(Qt::WidgetShortcut);
    connect(askEnter, &QShortcut::activated, this, [this] { askForLink(links_->currentRow()); });
    connect(links_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { askForLink(links_->row(item)); });
    // Delete removes the chosen link from the list (the row's delete action).
    auto* remove = new QShortcut(QKeySequence::Delete, links_);
    remove->setContext(Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, [this] {
        const int row = links_->currentRow();
        if (row < 0) return;
        // The list's row number is the table's too, also under a filter, as hidden rows still
        // count.
        screen_.currentWebViewController().linksTable().commitDelete(static_cast<std::size_t>(row));
        refresh();
    });
    auto* linksColumn = new QVBoxLayout(linksBox_);
    // Collapsed to its strip, the panel is no taller than the strip.
    linksColumn->setSizeConstraint(QLayout::SetMinAndMaxSize);
    linksColumn->setContentsMargins(0, 0, 0, 0);
    linksColumn->setSpacing(0);
    linksColumn->addWidget(linksStrip_);
    linksColumn->addWidget(linksFilter_);
    linksColumn->addWidget(links_, 1);
}

// List rows and table rows have the same numbers: refreshLinks() adds the items in table order,
// and the filter hides items without removing them. With nothing chosen the row is -1 and nothing
// is asked; a row hidden by the filter is refused as well.
void ControlsView::askForLink(int row) {
    if (row < 0 || links_->item(row)->isHidden()) return;
    screen_.currentWebViewController().linksTable().didSelectRow(static_cast<std::size_t>(row));
}

// Looks for the filter text anywhere in a row, so both the title and the decoded address can
// match, in capitals or not. Spaces around the filter text do not count, and an empty one shows
// every row.
void ControlsView::filterLinks() {
    const QString wanted = linksFilter_->text().trimmed();
    for (int row = 0; row < links_->count(); ++row) {
        QListWidgetItem* item = links_->item(row);
        item->setHidden(!wanted.isEmpty() && !item->text().contains(wanted, Qt::CaseInsensitive));
    }
    QListWidgetItem* current = links_->currentItem();
    // Delete acts on the current row without looking whether it is hidden. A row the filter has
    // just hidden must therefore stop being current, or the key would remove a link the user
    // cannot see.
    if (current && current->isHidden()) links_->setCurrentItem(nullptr);
}

// Serves both the "+" button and Ctrl+T. When no tab can be added, the reason goes out as a notice
// for another object to show.
void ControlsView::addTab() {
    if (!TabActions::add(screen_))
        emit notice(tr("All %1 tabs are open: close one to open another.")
                        .arg(MainViewController::kTabCount));
    refresh();
}

// Goes to the end of the row, after the settings button; this view becomes the button's parent.
void ControlsView::addMenuButton(QToolButton* button) { topRow_->addWidget(button); }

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
        urlField_->selectAll();
    });
    add(QKeySequence(Qt::CTRL | Qt::Key_K), [this] {
        searchField_->setFocus(Qt::ShortcutFocusReason);
        searchField_->selectAll();
    });
    add(QKeySequence(Qt::CTRL | Qt::Key_T), [this] { addTab(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_W), [this] {
        if (screen_.isShowingFiles()) return;
        TabActions::close(screen_, screen_.tab());
        refresh();
    });
    // Makes the action for one direction, so the five keys below differ only in the sign that
    // neighbour() gets.
    auto step = [this](int by) {
        return [this, by] {
            TabActions::show(screen_, TabActions::neighbour(screen_, by));
            refresh();
        };
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_Tab), step(1));
    add(QKeySequence(Qt::CTRL | Qt::Key_PageDown), step(1));
    // Shift+Tab can arrive as Key_Backtab or as Key_Tab, so both are bound.
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), step(-1));
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), step(-1));
    add(QKeySequence(Qt::CTRL | Qt::Key_PageUp), step(-1));
    for (int position = 1; position <= MainViewController::kTabCount; ++position) {
        // The digit keys have consecutive codes: position 3 gives Key_0 + 3, which is Key_3. This
        // works up to 9; the code after Key_9 is no digit, so more tabs would need other keys. The
        // position is captured by value, since the loop moves on.
        add(QKeySequence(Qt::ALT | static_cast<Qt::Key>(Qt::Key_0 + position)), [this, position] {
            TabActions::show(screen_, TabActions::atPosition(screen_, position));
            refresh();
        });
    }
    add(QKeySequence(Qt::CTRL | Qt::Key_J), [this] {
        if (screen_.isShowingFiles())
            screen_.showWeb(TabActions::pageTab(screen_));
        else
            screen_.showDownloads();
        refresh();
    });
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), [this] {
        // The call switches the panel, so it is made only for a closed one: this key opens the
        // list and does not close it.
        if (!screen_.linksPanel().open() && !screen_.linksPanel().hidden())
            screen_.showHideStatusView();
        // Has to come before the check of isVisible(), because refreshLinks() is what shows the
        // list. While the files are showing the list stays hidden and the focus stays where it is.
        refresh();
        if (links_->isVisible()) {
            links_->setFocus(Qt::ShortcutFocusReason);
            if (!links_->currentItem() && links_->count() > 0) links_->setCurrentRow(0);
        }
    });
    add(QKeySequence(Qt::ALT | Qt::Key_Left),
        [this] { screen_.currentWebViewController().goBack(); });
    add(QKeySequence(Qt::ALT | Qt::Key_Right),
        [this] { screen_.currentWebViewController().goForward(); });
    add(QKeySequence(Qt::Key_F5), [this] { screen_.currentWebViewController().goRefresh(); });
    // Escape while typing is Cancel: the field gets its address or search text back. Only
    // there: the page keeps its own Escape.
    add(
        QKeySequence(Qt::Key_Escape), [this] { cancelEditing(); }, Qt::WidgetWithChildrenShortcut);
}

ControlsView::~ControlsView() {
    // The filters go before any widget does: a field losing the focus during destruction would
    // otherwise come back into eventFilter() and refresh a view that is half gone.
    for (QLineEdit* field : {urlField_, searchField_}) field->removeEventFilter(this);
    stripScroll_->viewport()->removeEventFilter(this);
    links_->removeEventFilter(this);
    linksFilter_->removeEventFilter(this);
    // Deleted by hand, as it is not in this view's layouts. The list and the filter field are its
    // children, so the two lines above must run first.
    delete linksBox_;
}

QWidget& ControlsView::linksList() { return *linksBox_; }

// One filter for four cases: keys in the links list, keys in the filter field, the wheel over the
// tab strip, and focus changes of the two header fields. Returning true ends the event here; false
// lets the widget handle it as usual.
bool ControlsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == links_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString typed = key->text();
        // Shift is allowed, for capitals. Arrows have no text, and that of Return or Delete is not
        // printable, so those keys stay with the list.
        if (!typed.isEmpty() && typed.at(0).isPrint() &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            linksFilter_->setFocus(Qt::OtherFocusReason);
            // This key was sent to the list, so it is put into the field by hand; the next ones go
            // there by themselves, now that the field has the focus.
            linksFilter_->insert(typed);
            return true;
        }
        return false;
    }
    if (watched == linksFilter_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // These keys leave the field for the first row still shown. Return only moves there:
        // asking for the link takes another Return, in the list. With every row hidden, just the
        // focus moves.
        if (key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter) {
            links_->setFocus(Qt::OtherFocusReason);
            for (int row = 0; row < links_->count(); ++row) {
                if (links_->item(row)->isHidden()) continue;
                links_->setCurrentRow(row);
                break;
            }
            return true;
        }
        return false;
    }
    if (watched == stripScroll_->viewport() && event->type() == QEvent::Wheel) {
        // The strip has no scroll bar: the ordinary wheel moves it sideways.
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        QScrollBar* bar = stripScroll_->horizontalScrollBar();
        // A sideways movement counts before an up or down one. An ordinary wheel notch is 120, so
        // turning it up moves the strip 120 / 2 = 60 pixels to the left; the scroll bar keeps the
        // value within its range.
        bar->setValue(bar->value() - (delta.x() != 0 ? delta.x() : delta.y()) / 2);
        return true;
    }
    const HeaderBar::Field field = watched == urlField_      ? HeaderBar::Field::Url
                                   : watched == searchField_ ? HeaderBar::Field::Search
                                                             : HeaderBar::Field::None;
    if (field == HeaderBar::Field::None) return false;
    if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut) return false;
    // The window losing the keyboard to another window ends no editing.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    // A popup, such as the field's own context menu, takes the focus only for a while and counts
    // the same.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return false;
    WebViewController& tab = screen_.currentWebViewController();
    const HeaderBar& header = tab.headerBar();
    if (event->type() == QEvent::FocusIn) {
        // The tab may already have this field in editing; then it is not begun a second time.
        if (header.editing != field) tab.beginEditing(field);
    } else if (header.editing == field || !header.cancelHidden) {
        // The core may have taken the keyboard away already (Cancel, another tab): the bar
        // still comes back to rest.
        tab.endEditing(field);
    }
    refresh();
    return false;
}

void ControlsView::cancelEditing() {
    if (screen_.isShowingFiles()) return;
    WebViewController& tab = screen_.currentWebViewController();
    // With no field in editing, Escape and Cancel do nothing.
    if (tab.headerBar().editing == HeaderBar::Field::None) return;
    tab.doCancelBtn();
    // The focus has to go before the refresh below, since showText() leaves a focused field alone
    // and the tab's text would not come back into it.
    for (QLineEdit* field : {urlField_, searchField_}) field->clearFocus();
    refresh();
}

// Kept in a member because it comes from the caller and not from the screen: each later refresh()
// needs it again.
void ControlsView::setNetworkBusy(bool busy) {
    networkBusy_ = busy;
    refreshBusy();
}

// Needs no word of what changed, as it reads the whole state each time. Tab titles, field texts
// and link rows are compared first, so repeated calls do not disturb them.
void ControlsView::refresh() {
    refreshTabs();
    refreshHeader();
    refreshLinks();
    refreshBusy();
}

void ControlsView::refreshBusy() {
    spinner_->setVisible(networkBusy_ || screen_.busyDownloading());
}

void ControlsView::refreshTabs() {
    const TabStrip& strip = screen_.tabStrip();
    for (int tag = 1; tag <= MainViewController::kTabCount; ++tag) {
        QToolButton* button = tabButtons_.at(tag - 1);
        QToolButton* close = closeButtons_.at(tag - 1);
        const TabStrip::Button& state = strip.button(tag);
        const WebViewController& tab = screen_.webViewController(tag);
        // Titles are plain text: a page cannot make its title an image or a shortcut.
        const QString title = text(tab.webButtonTitle());
        // A tab 200 wide leaves 200 - 44 - 8 = 148 for its title: the style's padding takes 8 on
        // the left and 36 on the right, and 8 more stay free.
        const int room = static_cast<int>(state.frame.width) - kTitleInset - 8;
        // Shortened first, then "&" is doubled. The other way round, the doubled signs would be
        // measured as two and the cut could fall between them.
        const QString shown = plain(button->fontMetrics().elidedText(title, Qt::ElideRight, room));
        if (button->text() != shown) button->setText(shown);
        button->setToolTip(title);
        button->setGeometry(rectOf(state.frame));
        button->setVisible(!state.hidden);
        button->setChecked(state.selected);
        close->setGeometry(rectOf(state.closeFrame));
        close->setVisible(!state.hidden && !state.closeHidden);
    }
    // Back to front; each close button lies on its own tab.
    for (int tag : strip.zOrder()) {
        // raise() puts a widget above its siblings, so the last tag ends in front. Each close
        // button follows its tab at once: above that tab, but below the next one where they
        // overlap.
        tabButtons_.at(tag - 1)->raise();
        closeButtons_.at(tag - 1)->raise();
    }
    addButton_->setToolTip(strip.addHidden()
                               ? tr("All %1 tabs are open").arg(MainViewController::kTabCount)
                               : tr("New tab"));
    const int height = static_cast<int>(TabStrip::geometryFor(true).buttonHeight);
    // Resized before scrolling, because the scroll bar's range follows from the strip's width. In
    // a view 500 wide, a strip grown from 600 to 900 raises the limit from 100 to 400; a position
    // of 300 set too early would be cut to 100.
    strip_->resize(static_cast<int>(strip.contentWidth()), height);
    stripScroll_->horizontalScrollBar()->setValue(static_cast<int>(strip.scrollX()));

    const FilesBadge& badge = screen_.filesBadge();
    filesButton_->setIcon(Artwork::icon(badge.image().empty() ? "filetab.png" : badge.image()));
    filesButton_->setChecked(screen_.isShowingFiles());
    filesButton_->setToolTip(badge.count() > 0 ? tr("Files (%1 new)").arg(badge.count())
                                               : tr("Files"));
}

void ControlsView::refreshHeader() {
    header_->setVisible(!screen_.isShowingFiles());
    const HeaderBar& header = screen_.currentWebViewController().headerBar();
    backButton_->setEnabled(header.backEnabled);
    forwardButton_->setEnabled(header.forwardEnabled);
    backButton_->setVisible(!header.backHidden);
    forwardButton_->setVisible(!header.forwardHidden);
    refreshButton_->setVisible(!header.refreshHidden);
    // Bookmarks comes and goes with Reload, by the same flag.
    bookmarksButton_->setVisible(!header.refreshHidden);
    cancelButton_->setVisible(!header.cancelHidden);
    urlField_->setVisible(!header.urlFieldHidden);
    searchField_->setVisible(!header.searchFieldHidden);
    // 260 is also the limit the constructor sets, so change both together; QWIDGETSIZE_MAX lifts
    // it.
    searchField_->setMaximumWidth(header.searchFieldWide ? QWIDGETSIZE_MAX : 260);
    refreshButton_->setChecked(header.refreshSelected);
    refreshButton_->setIcon(
        Artwork::icon(header.refreshSelected ? "refreshselected.png" : "refresh.png"));
    // The core took the keyboard away from the field (another tab, Cancel).
    if (header.editing == HeaderBar::Field::None) {
        for (QLineEdit* field : {urlField_, searchField_})
            if (field->hasFocus()) field->clearFocus();
    }
    showText(*urlField_, header.urlText);
    showText(*searchField_, header.searchText);
}

void ControlsView::refreshLinks() {
    const LinksPanel& panel = screen_.linksPanel();
    linksBox_->setVisible(!panel.hidden() && !screen_.isShowingFiles());
    linksStrip_->setText(text(panel.title()));
    links_->setVisible(panel.open());
    linksFilter_->setVisible(panel.open());

    LinksTable& table = screen_.currentWebViewController().linksTable();
    const std::size_t count = table.numberOfRows();
    const QString counted = count == 1 ? tr("1 link") : tr("%1 links").arg(count);
    linksStrip_->setToolTip(panel.open() ? tr("%1: click to collapse").arg(counted)
                                         : tr("%1: click to open").arg(counted));
    // Of 5000 links the first 1000 get a row, while the tool tip above still counts 5000.
    const std::size_t shown = std::min<std::size_t>(count, kMostLinksShown);
    std::vector<LinkRow> rows;
    std::vector<std::string> links;
    rows.reserve(shown);
    links.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        rows.push_back(table.row(i));
        // The addresses alone stand for the rows in the comparison below; a changed title by
        // itself does not rebuild the list.
        links.push_back(rows.back().detail);
    }
    // A rebuild loses the chosen row and the scroll position, and refresh() runs after many clicks
    // and keys, so an unchanged list is left as it is.
    if (links == shownLinks_) return;
    shownLinks_ = std::move(links);
    // Deletes the items, so a pointer to one must not be kept across a refresh.
    links_->clear();
    for (const LinkRow& row : rows) {
        auto* item = new QListWidgetItem(
            Artwork::icon("download.png"),
            text(row.title) + QLatin1Char('\n') + readableAddresses(text(row.detail)));
        // The row shows the address decoded; the tool tip keeps its escapes.
        item->setToolTip(text(row.detail));
        links_->addItem(item);
    }
    // New items start out visible, so a filter already typed has to be applied to them again.
    filterLinks();
}

}  // namespace md
