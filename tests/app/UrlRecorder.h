#pragma once
// Catches what the windows ask the desktop to open, instead of starting a browser.

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

namespace pyratile::testing {

class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  explicit UrlRecorder(const QString& scheme) : scheme_(scheme) {
    QDesktopServices::setUrlHandler(scheme_, this, "Open");
  }
  ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(scheme_); }

  QList<QUrl> Opened;

 public slots:
  void Open(const QUrl& url) { Opened.append(url); }

 private:
  QString scheme_;
};

}  // namespace pyratile::testing
