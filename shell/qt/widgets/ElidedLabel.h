#pragma once

#include <QLabel>
#include <QString>

namespace md {

// A one-line plain-text label that shortens its text in the middle to the width it is given, so
// that both the start of a file name and its extension stay readable; the whole text is its tool
// tip while shortened. Main thread only.
class ElidedLabel final : public QLabel {
    Q_OBJECT

  public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }

    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void elide();

    QString full_;
};

}  // namespace md
