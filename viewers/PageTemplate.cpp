/*
 * Finds a marked line in a page and overwrites it whole; the placeholder may stand anywhere within
 * the line, and only its first line changes.
 */
#include "viewers/PageTemplate.h"

namespace pyratile {

int FindPlaceholderLine(const std::vector<std::string>& lines, const std::string& placeholder) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(placeholder) != std::string::npos) return static_cast<int>(i);
  return -1;
}

void ReplacePlaceholderLine(std::vector<std::string>& lines, const std::string& placeholder, const std::string& line) {
  const int index = FindPlaceholderLine(lines, placeholder);
  if (index >= 0) lines[static_cast<std::size_t>(index)] = line;
}

}  // namespace pyratile
