#include "app/MessageBoxSink.h"

#include <QMessageBox>

#include "app/Look.h"

namespace pyratile::app {

void MessageBoxSink::ShowMessage(const std::string& text) {
  QMessageBox::information(owner_, QString::fromLatin1(kProductName), QString::fromStdString(text), QMessageBox::Ok);
}

}  // namespace pyratile::app
