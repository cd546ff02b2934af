#pragma once
// The program's message boxes: titled with its whole name, with the icon their kind calls for. Problem
// reports from the engine are errors.

#include <string>

#include <QMessageBox>

#include "source/UserPrompts.h"

class QWidget;

namespace pyratile::app {

// Shows box, its texts and buttons set, modally: titled with the program's whole name, with icon, and
// wide enough to show the title in full however short its text. Returns as QDialog::exec does.
int ExecProgramBox(QMessageBox& box, QMessageBox::Icon icon);

// A modal box with text and an OK button.
void ShowProgramBox(QWidget* owner, QMessageBox::Icon icon, const std::string& text);

class MessageBoxSink : public MessageSink {
 public:
  explicit MessageBoxSink(QWidget* owner) : owner_(owner) {}
  void ShowMessage(const std::string& text) override;

 private:
  QWidget* owner_;
};

}  // namespace pyratile::app
