#pragma once
// A bordered label that shows a path: one too long for it loses its middle, and the whole path is its
// tooltip.

#include <QLabel>
#include <QString>

namespace pyratile::app {

class PathLabel : public QLabel {
  Q_OBJECT
 public:
  explicit PathLabel(QWidget* parent);

  // Shows shown (a path, or its last part), with path as the tooltip above hint.
  void SetPath(const QString& path, const QString& shown);
  void SetPath(const QString& path) { SetPath(path, path); }
  // The path last set; empty when cleared.
  const QString& Path() const { return path_; }
  void Clear() { SetPath(QString()); }
  // Shown under the path in the tooltip, and alone while there is no path.
  void SetHint(const QString& hint);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Refresh();

  QString path_;
  QString shown_;
  QString hint_;
};

}  // namespace pyratile::app
