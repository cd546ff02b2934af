/*
 * Builds a small fixed-size dialog whose address label behaves as a link. A plain QLabel reports
 * no clicks, so the dialog installs itself as the label's event filter and turns enter, leave and
 * left-button release into calls of the lbl4 methods. AboutBoxPosition is separate, so the owner
 * can place the dialog before showing it.
 */
#include "app/AboutBox.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>

#include "app/Look.h"

namespace pyratile::app {
namespace {

QLabel* AddLine(QWidget* parent, const char* name, const QString& text, QRect geometry, int pixelHeight, bool bold) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  QFont font = label->font();
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  label->setFont(font);
  label->setGeometry(geometry);
  return label;
}

}  // namespace

QPoint AboutBoxPosition(const QRect& ownerFrame, int aboutWidth) {
  // With an owner at left 100 and 550 wide and a box 306 wide, x is 100 + 244 / 2 = 222. A box
  // wider than its owner gets a negative offset and sticks out equally on both sides.
  return {ownerFrame.left() + (ownerFrame.width() - aboutWidth) / 2, ownerFrame.top() + 45};
}

TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("About"));
  setFixedSize(306, 160);
  UseClassicFont(*this);
  FillBackground(*this, kFormColour);

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("imgIcon"));
  icon->setGeometry(16, 8, 32, 32);
  icon->setPixmap(Artwork(QStringLiteral("pyratile"), 32));

  AddLine(this, "lblProduct", QString::fromLatin1(kProductName), {6, 12, 295, 20}, 16, true)
      ->setAlignment(Qt::AlignCenter);
  AddLine(this, "lblVersion", QStringLiteral("Vers " PYRATILE_VERSION), {6, 41, 295, 20}, 16, true)
      ->setAlignment(Qt::AlignCenter);

  QLabel* link = AddLine(this, "lbl4", QString::fromLatin1(kProductAddress), {52, 98, 200, 16}, 13, false);
  QFont underlined = link->font();
  underlined.setUnderline(true);
  link->setFont(underlined);
  link->setStyleSheet(QStringLiteral("color: #0000c0;"));
  // Shrinks the label to its underlined text, so that the empty space beside the address neither
  // changes the cursor nor opens the page.
  link->adjustSize();
  link->installEventFilter(this);
  link_ = link;
}

void TForm2::lbl4Click() { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kProductAddress))); }

// The cursor is set on the dialog and the label inherits it, so lbl4MouseLeave has to put the
// arrow back.
void TForm2::lbl4MouseEnter() { setCursor(Qt::PointingHandCursor); }

void TForm2::lbl4MouseLeave() { setCursor(Qt::ArrowCursor); }

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  if (watched == link_) {
    switch (event->type()) {
      case QEvent::Enter:
        lbl4MouseEnter();
        break;
      case QEvent::Leave:
        lbl4MouseLeave();
        break;
      case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) lbl4Click();
        break;
      default:
        break;
    }
  }
  // The event is passed on even after it was handled here, so the label still does its own work
  // with it.
  return QDialog::eventFilter(watched, event);
}

}  // namespace pyratile::app
