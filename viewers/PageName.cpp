#include "viewers/PageName.h"

#include "source/VelmarUtils.h"
#include "viewers/PanoJSPage.h"
#include "viewers/ScriptText.h"
#include "viewers/TextFile.h"

namespace pyratile {

std::string DefaultPictureName(const std::string& sourceFileName) {
  const std::string name = FileNameOf(sourceFileName);
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool ReplacePlaceholderLine(std::vector<std::string>& lines, const std::string& placeholder,
                            const std::string& line) {
  const int index = FindPlaceholderLine(lines, placeholder);
  if (index < 0) return false;
  lines[static_cast<std::size_t>(index)] = line;
  return true;
}

void NamePageLines(std::vector<std::string>& lines, const std::string& name) {
  ReplacePlaceholderLine(lines, kHeadingPlaceholder, "  <h1>" + HtmlText(name) + "</h1>");
  ReplacePlaceholderLine(lines, kTabTitlePlaceholder, "<title>" + HtmlText(name) + "</title>");
}

std::string NamedPage(std::string_view page, const std::string& name) {
  std::vector<std::string> lines = SplitTextLines(page);
  if (lines.empty()) return std::string(page);
  NamePageLines(lines, name);
  return TextFileContent(lines);
}

}  // namespace pyratile
