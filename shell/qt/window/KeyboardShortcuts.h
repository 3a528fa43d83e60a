#pragma once

#include <QDialog>
#include <QString>
#include <vector>

namespace md {

// The keys of the window, as one table: the Keyboard Shortcuts window lists it and the README
// lists the same keys. Each row is a group, the keys as a person types them, and what they do.
struct KeyRow {
    const char* group;
    const char* keys;
    const char* does;
};
const std::vector<KeyRow>& keyTable();

// The Keyboard Shortcuts window (Ctrl+?): the key table, group by group. A window of the main
// window that does not block it, so the keys can be tried while it is open. Main thread only.
class KeyboardShortcuts final : public QDialog {
    Q_OBJECT

  public:
    explicit KeyboardShortcuts(QWidget* window);
};

}  // namespace md
