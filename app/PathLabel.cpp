/*
 * Keeps the full path, the text to show and the hint apart, and rebuilds the visible text and the
 * tooltip when one of them or the width changes.
 */
#include "app/PathLabel.h"

#include <algorithm>

#include <QFontMetrics>

namespace pyratile::app {

PathLabel::PathLabel(QWidget* parent) : QLabel(parent) {}

void PathLabel::SetPath(const QString& path, const QString& shown) {
  path_ = path;
  shown_ = shown;
  Refresh();
}

void PathLabel::SetHint(const QString& hint) {
  hint_ = hint;
  Refresh();
}

void PathLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Refresh();
}

void PathLabel::Refresh() {
  const int room = contentsRect().width() - 2 * std::max(indent(), 0) - 2 * margin();
  // Elides shown_, not the current text, so a widened label regains its middle.
  setText(fontMetrics().elidedText(shown_, Qt::ElideMiddle, std::max(room, 0)));
  const QString lines = hint_.isEmpty() || path_.isEmpty() ? path_ + hint_ : path_ + QLatin1Char('\n') + hint_;
  setToolTip(lines);
}

}  // namespace pyratile::app
