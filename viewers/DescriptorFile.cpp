#include "viewers/DescriptorFile.h"

#include "viewers/ScriptText.h"
#include "viewers/TextFile.h"

namespace pyratile {

std::string DescriptorScript(const std::vector<std::string>& lines) {
  return "pyratileDescriptor('" + JavaScriptStringContent(TextFileContent(lines)) + "');";
}

void WriteDescriptor(const std::string& path, const std::vector<std::string>& lines) {
  WriteTextFile(path, lines);
  const std::string stem = path.substr(0, path.rfind('.'));
  WriteTextFile(stem + ".js", {DescriptorScript(lines)});
}

}  // namespace pyratile
