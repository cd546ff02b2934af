/*
 * Works on the template as a list of lines: the id goes through JavaScriptStringContent because it
 * lands inside a single-quoted script string, then FillPageLines puts in the page's details.
 */
#include "viewers/IiifPage.h"

#include <vector>

#include "files/TextFile.h"
#include "viewers/IiifImage.h"
#include "viewers/ScriptText.h"

namespace pyratile {

std::string FillIiifPage(std::string_view templateText, const std::string& imageFolder, const PageDetails& page) {
  std::vector<std::string> lines = SplitTextLines(templateText);
  if (lines.empty()) return std::string(templateText);
  ReplacePlaceholderLine(
      lines, "@1@@@", "showIIIF('viewer', '" + JavaScriptStringContent(DefaultIiifId(imageFolder)) + "/info.json');");
  FillPageLines(lines, page);
  return TextFileContent(lines);
}

}  // namespace pyratile
