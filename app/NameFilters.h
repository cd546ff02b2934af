#pragma once
// File-dialog filters written as "description|pattern;pattern|..." pairs, the first pair the default.

#include <QString>
#include <QStringList>

namespace pyratile::app {

// The same pairs as Qt name filters: "description (pattern pattern)". Qt reads the patterns from the
// last parentheses, so a description that shows its own patterns keeps them; shown with
// QFileDialog::HideNameFilterDetails, the dialog lists exactly the descriptions.
QStringList QtNameFilters(const QString& pairs);

// One filter per source format of the engine's table: "Tiff (*.tif,*.tiff) (*.tif *.tiff)".
QStringList SourceNameFilters();

// The filters behind one more, first, that takes the patterns of them all: "description (patterns)".
QStringList WithAllOfThemFirst(const QString& description, const QStringList& filters);

}  // namespace pyratile::app
