/*
 * Sends one notification by the first channel available: the system tray, else a D-Bus call on the
 * session bus.
 */
#include "app/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSystemTrayIcon>
#include <QVariantMap>

#include "app/Look.h"

namespace pyratile::app {

// Constructor and destructor are defined here, where QSystemTrayIcon is a complete type; the
// header just declares it, and unique_ptr needs the whole type to delete it.
DesktopNotifier::DesktopNotifier() = default;

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::Notify(const QString& title, const QString& text) {
  if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages()) {
    // The icon is made at the first notification and kept for later ones. It must be shown before
    // it can carry a message.
    if (!tray_) {
      tray_ = std::make_unique<QSystemTrayIcon>(ProgramIcon());
      tray_->show();
    }
    tray_->showMessage(title, text, ProgramIcon());
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // The service checks the argument types, so the replaced id must be unsigned (0u, meaning a new
  // notification) and the timeout a signed int (-1, the service's own default).
  call << QStringLiteral("Pyratile") << 0u << QStringLiteral("pyratile") << title << text << QStringList()
       << QVariantMap() << -1;
  // Not waited for: a desktop without the service must not hold the window.
  QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
}

}  // namespace pyratile::app
