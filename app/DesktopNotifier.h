#pragma once
// The desktop's own notifications: the tray's balloon where there is a tray, else the freedesktop
// notification service. Where neither answers, nothing is shown: the status bar still tells it.

#include <memory>

#include "app/MainWindow.h"

class QSystemTrayIcon;

namespace pyratile::app {

class DesktopNotifier : public RunEndNotifier {
 public:
  DesktopNotifier();
  ~DesktopNotifier() override;
  void Notify(const QString& title, const QString& text) override;

 private:
  std::unique_ptr<QSystemTrayIcon> tray_;
};

}  // namespace pyratile::app
