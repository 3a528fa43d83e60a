#pragma once

#include <QWidget>

class QListWidget;
class QPushButton;

namespace md {

class BatchPlayViewController;

// The batch play chooser under the modal layer's title: the folder's movies as a check list and
// Play; the layer's Done is its cancel. Main thread only; the chooser must outlive the view.
class BatchChooserView final : public QWidget {
    Q_OBJECT

  public:
    BatchChooserView(BatchPlayViewController& chooser, QWidget* parent);

    void refresh();
    QListWidget& list() const { return *list_; }
    QPushButton& playButton() const { return *play_; }

  private:
    BatchPlayViewController& chooser_;
    QListWidget* list_;
    QPushButton* play_;
    bool refreshing_ = false;
};

}  // namespace md
