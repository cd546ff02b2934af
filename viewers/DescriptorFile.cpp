#include "viewers/DescriptorFile.h"

#include "viewers/ScriptText.h"
#include "viewers/TextFile.h"

namespace pyratile {

std::string DescriptorScript(const std::vector<std::string>& lines) {
  return "pyratileDescriptor('" + JavaScriptStringContent(TextFileContent(lines)) + "');";
}

std::string DescriptorScriptPath(const std::string& xmlPath) {
  return xmlPath.substr(0, xmlPath.size() - std::string(".xml").size()) + ".js";
}

void WriteDescriptor(const std::string& xmlPath, const std::vector<std::string>& lines) {
  WriteTextFile(xmlPath, lines);
  WriteTextFile(DescriptorScriptPath(xmlPath), {DescriptorScript(lines)});
}

}  // namespace pyratile
