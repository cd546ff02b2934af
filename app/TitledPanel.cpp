/*
 * Paints the gradient, the title strip and a white frame itself, and on a resize fits the body
 * widget inside them.
 */
#include "app/TitledPanel.h"

#include <QLinearGradient>
#include <QPainter>

#include "app/Look.h"

namespace pyratile::app {

TitledPanel::TitledPanel(const QString& title, QWidget* parent)
    : QWidget(parent), title_(title), body_(new QWidget(this)) {}

void TitledPanel::resizeEvent(QResizeEvent*) {
  // Leaves a pixel for the frame left, right and below: a 200 by 100 panel gets a 198 by 79 body.
  body_->setGeometry(1, kStripHeight, width() - 2, height() - kStripHeight - 1);
}

void TitledPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // drawRect reaches one pixel past the rectangle's size, hence the smaller one.
  const QRect frame = rect().adjusted(0, 0, -1, -1);

  QLinearGradient wash(0, kStripHeight, 0, height());
  wash.setColorAt(0, QColor(0xF4, 0xF7, 0xFD));
  wash.setColorAt(1, kFieldColour);
  painter.fillRect(frame, wash);

  const QRect strip(0, 0, width(), kStripHeight);
  painter.fillRect(strip, kStripColour);
  QFont bold = font();
  bold.setBold(true);
  painter.setFont(bold);
  painter.setPen(QColor(0x00, 0x00, 0x80));
  painter.drawText(strip.adjusted(6, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, title_);

  painter.setPen(Qt::white);
  painter.drawRect(frame);
}

}  // namespace pyratile::app
