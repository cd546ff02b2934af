#include "viewers/DescriptorFile.h"

#include "viewers/ScriptText.h"
#include "viewers/TextFile.h"

namespace pyratile {

std::string DescriptorScript(const std::vector<std::string>& lines) {
  return "pyratileDescriptor('" + JavaScriptStringContent(TextFileContent(lines)) + "');";
}

void WriteDescriptor(const std::string& xmlPath, const std::vector<std::string>& lines) {
  WriteTextFile(xmlPath, lines);
  const std::string stem = xmlPath.substr(0, xmlPath.size() - std::string(".xml").size());
  WriteTextFile(stem + ".js", {DescriptorScript(lines)});
}

}  // namespace pyratile
