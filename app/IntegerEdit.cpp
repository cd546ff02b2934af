/*
 * Restricts a line edit to a whole-number range in two steps: a validator while typing, and a
 * correction on leaving.
 */
#include "app/IntegerEdit.h"

#include <algorithm>

#include <QIntValidator>

#include "source/VelmarUtils.h"

namespace pyratile::app {

IntegerEdit::IntegerEdit(int minimum, int maximum, QWidget* parent)
    : QLineEdit(parent), minimum_(minimum), maximum_(maximum) {
  setValidator(new QIntValidator(minimum, maximum, this));
  // Room for as many digits as the maximum has: 4 for 2048, 3 for 100.
  setMaxLength(static_cast<int>(QString::number(maximum).size()));
}

int IntegerEdit::Value() const { return std::clamp(StrToIntOrZero(text().toStdString()), minimum_, maximum_); }

void IntegerEdit::focusOutEvent(QFocusEvent* event) {
  const int typed = StrToIntOrZero(text().toStdString());
  // The validator lets unfinished numbers stand, so with a range of 64 to 2048 a typed "5" or an
  // emptied field becomes 64 here.
  if (typed < minimum_ || typed > maximum_) setText(QString::number(Value()));
  QLineEdit::focusOutEvent(event);
}

}  // namespace pyratile::app
