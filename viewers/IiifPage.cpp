#include "viewers/IiifPage.h"

#include <vector>

#include "viewers/IiifImage.h"
#include "viewers/PageName.h"
#include "viewers/ScriptText.h"
#include "viewers/TextFile.h"

namespace pyratile {

void WriteIiifPage(const std::string& outputDir, const std::string& imageFolder, const std::string& pictureName) {
  const std::string pagePath = outputDir + "IIIF.html";
  std::vector<std::string> lines = ReadTextLines(pagePath);
  if (lines.empty()) return;
  ReplacePlaceholderLine(lines, "@1@@@",
                         "showIIIF('viewer', '" + JavaScriptStringContent(DefaultIiifId(imageFolder)) + "/info.json');");
  NamePageLines(lines, pictureName);
  WriteTextFile(pagePath, lines);
}

}  // namespace pyratile
