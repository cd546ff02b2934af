/*
 * Builds and converts file-dialog filters. SourceNameFilters() writes the format table as pairs
 * and leaves the Qt form to QtNameFilters(); WithAllOfThemFirst() works on filters already in that
 * form.
 */
#include "app/NameFilters.h"

#include "source/VelmarManager.h"

namespace pyratile::app {

QStringList SourceNameFilters() {
  QString pairs;
  for (const SourceFormat& format : SourceFormats()) {
    QStringList patterns;
    for (const std::string& extension : format.Extensions)
      patterns.append(QLatin1Char('*') + QString::fromStdString(extension));
    pairs += QString::fromLatin1(format.Name) + QStringLiteral(" (") + patterns.join(QLatin1Char(',')) +
             QStringLiteral(")|") + patterns.join(QLatin1Char(';')) + QLatin1Char('|');
  }
  return QtNameFilters(pairs);
}

QStringList QtNameFilters(const QString& pairs) {
  const QStringList parts = pairs.split(QLatin1Char('|'));
  QStringList filters;
  // A trailing bar leaves an empty last part: "A|*.a|" splits into three, and the loop takes one
  // pair and stops. A description without patterns is dropped likewise.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    filters.append(parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')'));
  }
  return filters;
}

QStringList WithAllOfThemFirst(const QString& description, const QStringList& filters) {
  QStringList patterns;
  for (const QString& filter : filters) {
    const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
    // Copies what lies between the last parentheses; a filter not ending in one adds no patterns
    // but stays in the list.
    if (open >= 0 && filter.endsWith(QLatin1Char(')'))) patterns.append(filter.mid(open + 1, filter.size() - open - 2));
  }
  return QStringList{description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')')} + filters;
}

}  // namespace pyratile::app
