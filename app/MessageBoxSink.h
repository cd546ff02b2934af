#pragma once
// Problem reports as modal message boxes with an OK button.

#include <string>

#include "source/UserPrompts.h"

class QWidget;

namespace pyratile::app {

class MessageBoxSink : public MessageSink {
 public:
  explicit MessageBoxSink(QWidget* owner) : owner_(owner) {}
  void ShowMessage(const std::string& text) override;

 private:
  QWidget* owner_;
};

}  // namespace pyratile::app
