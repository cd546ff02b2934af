#pragma once
// The About box: the program's icon, name and version, and a link to its web page.

#include <QDialog>
#include <QPoint>
#include <QRect>

namespace pyratile::app {

inline constexpr char kProductAddress[] = "https://pyratile.org/";

// Centred horizontally on the owner, 45 pixels below its top edge.
QPoint AboutBoxPosition(const QRect& ownerFrame, int aboutWidth);

class TForm2 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm2(QWidget* parent = nullptr);

  void lbl4Click();
  void lbl4MouseEnter();
  void lbl4MouseLeave();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* link_;
};

}  // namespace pyratile::app
