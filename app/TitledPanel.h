#pragma once
// A panel with a title strip over a light gradient; its controls live in Body(), below the strip.

#include <QString>
#include <QWidget>

namespace pyratile::app {

class TitledPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kStripHeight = 20;

  TitledPanel(const QString& title, QWidget* parent);
  QString Title() const { return title_; }
  // Where the controls go: the panel less its title strip and border.
  QWidget* Body() const { return body_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString title_;
  QWidget* body_;
};

}  // namespace pyratile::app
