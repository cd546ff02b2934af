#pragma once
// A text field for whole numbers within a range. Its text is what the user typed; leaving the field
// pulls a number outside the range back to the nearest bound.

#include <QLineEdit>

namespace pyratile::app {

class IntegerEdit : public QLineEdit {
  Q_OBJECT
 public:
  IntegerEdit(int minimum, int maximum, QWidget* parent);
  // The number shown, held to the range (text that is no number counts as the minimum).
  int Value() const;

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int minimum_;
  int maximum_;
};

}  // namespace pyratile::app
