#pragma once

#include <QWidget>
#include <functional>

class QAbstractButton;
class QCheckBox;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;

namespace md {

class ExportViewController;

// The export screen, drawn from its ExportViewController and nothing else: the exportable videos
// of the folder as a check list, the delete-after-saving switch, Save and Done, and the "saving"
// box over everything while the media store works. Every click goes to the controller; the view
// redraws on the controller's change callback, which it takes over while attached.
//
// Main thread only. The controller must outlive the view, or be let go first: "Done" lets it go
// before it runs `done`, so `done` may destroy the controller (and, later, the view); detach()
// does the same for an owner that closes the screen another way.
class ExportView final : public QWidget {
    Q_OBJECT

  public:
    ExportView(ExportViewController& controller, std::function<void()> done,
               QWidget* parent = nullptr);
    ~ExportView() override;

    void detach();
    void refresh();

    // The widgets, for tests and keyboard handling. checkButton is null past the end.
    QListWidget& list() const { return *list_; }
    QAbstractButton* checkButton(int row) const;
    QString rowName(int row) const;
    QString rowInfo(int row) const;
    QCheckBox& deleteSwitch() const { return *deleteSwitch_; }
    QPushButton& saveButton() const { return *save_; }
    QPushButton& doneButton() const { return *done_; }
    QFrame& savingBox() const { return *savingBox_; }
    QPushButton& savingCancelButton() const { return *savingCancel_; }
    QLabel& emptyNote() const { return *emptyNote_; }

  protected:
    // Escape answers the saving box's Cancel while it is shown, else Done.
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void pressRow(int row);
    void finish();
    void refreshRows();
    void placeSavingBox();

    ExportViewController* controller_;
    std::function<void()> doneAction_;
    QWidget* content_;
    QListWidget* list_;
    QLabel* emptyNote_;
    QCheckBox* deleteSwitch_;
    QPushButton* save_;
    QPushButton* done_;
    QFrame* savingBox_;
    QPushButton* savingCancel_;
};

}  // namespace md
