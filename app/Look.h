#pragma once
// The shared look of the windows: colours, the classic 8-point font and the pictures.

#include <string>

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QWidget;

namespace pyratile::app {

inline const QColor kFormColour{0xBA, 0xCD, 0xF0};
inline const QColor kFieldColour{0xD6, 0xDF, 0xF7};
inline const QColor kStripColour{0xAA, 0xBD, 0xF0};
inline const QColor kDialogStripColour{0xAA, 0xBD, 0xE0};
// The text on those colours, whatever the theme's; disabled text still readable on them.
inline const QColor kTextColour{0x00, 0x00, 0x00};
inline const QColor kDisabledTextColour{0x4A, 0x55, 0x6B};

inline constexpr char kProductName[] = "Pyratile Pro";

// The platform's sans-serif at 8 points (semi-condensed), set on the window and inherited by its controls.
void UseClassicFont(QWidget& window);
// Paints the widget's background in colour (children without their own background show it through),
// with the text dark on it.
void FillBackground(QWidget& widget, const QColor& colour);
// The text of a control drawn straight on those colours (no box of its own) dark, in every role a
// style may draw it with.
void UseDarkText(QWidget& widget);

// One of the pictures drawn for this program ("pyratile", "open-file", "folder", "ok", "cancel")
// rendered at size x size device-independent pixels.
QPixmap Artwork(const QString& name, int size);
QIcon ProgramIcon();

// File names as the engine holds them (bytes in the local 8-bit encoding) and as Qt shows them.
std::string ToEnginePath(const QString& path);
QString FromEnginePath(const std::string& path);

}  // namespace pyratile::app
