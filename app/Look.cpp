/*
 * Holds the helpers that give windows and controls their font, palette and pictures, and the pair
 * that converts file names between Qt and the engine.
 */
#include "app/Look.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>
#include <QWidget>

namespace pyratile::app {

void UseClassicFont(QWidget& window) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  // The narrow classic face set these layouts; the semi-condensed width keeps their captions inside.
  font.setStretch(QFont::SemiCondensed);
  window.setFont(font);
}

void FillBackground(QWidget& widget, const QColor& colour) {
  // The text goes with the background: a dark theme's light text would vanish on these pale colours.
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, colour);
  palette.setColor(QPalette::WindowText, kTextColour);
  // Must follow the line above, which sets the colour for all palette groups, the disabled one
  // included.
  palette.setColor(QPalette::Disabled, QPalette::WindowText, kDisabledTextColour);
  widget.setPalette(palette);
  widget.setAutoFillBackground(true);
}

void UseDarkText(QWidget& widget) {
  QPalette palette = widget.palette();
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Active, role, kTextColour);
    palette.setColor(QPalette::Inactive, role, kTextColour);
    palette.setColor(QPalette::Disabled, role, kDisabledTextColour);
  }
  widget.setPalette(palette);
}

QPixmap Artwork(const QString& name, int size) {
  const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  // The pixmap is made in physical pixels: size 16 on a screen of ratio 2 gives 32 x 32. With the
  // ratio set before the painter opens, drawing still uses 16 x 16 coordinates.
  QPixmap pixmap(QSize(size, size) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  // A new pixmap's content is undefined, so it is cleared before the picture is drawn over it.
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(QStringLiteral(":/art/%1.svg").arg(name));
  QPainter painter(&pixmap);
  renderer.render(&painter, QRectF(0, 0, size, size));
  return pixmap;
}

QIcon ProgramIcon() {
  QIcon icon;
  // Each size is rendered from the SVG by itself rather than scaled from another, and anew at each
  // call.
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(Artwork(QStringLiteral("pyratile"), size));
  return icon;
}

std::string ToEnginePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString FromEnginePath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

}  // namespace pyratile::app
