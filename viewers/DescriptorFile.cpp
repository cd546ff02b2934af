/*
 * Stores a descriptor's text twice, as itself and wrapped in a script call.
 */
#include "viewers/DescriptorFile.h"

#include "files/TextFile.h"
#include "viewers/ScriptText.h"

namespace pyratile {

std::string DescriptorScript(const std::vector<std::string>& lines) {
  return "pyratileDescriptor('" + JavaScriptStringContent(TextFileContent(lines)) + "');";
}

// Cuts at the last dot, so "out/img.xml" gives "out/img.js"; without a dot, ".js" is simply
// appended.
std::string DescriptorScriptPath(const std::string& path) { return path.substr(0, path.rfind('.')) + ".js"; }

void WriteDescriptor(const std::string& path, const std::vector<std::string>& lines, OutputTarget& target) {
  target.Write(path, TextFileContent(lines));
  target.Write(DescriptorScriptPath(path), TextFileContent({DescriptorScript(lines)}));
}

}  // namespace pyratile
