#pragma once
// A viewer descriptor and its script twin.
//
// A page opened straight from the disk may not read files with XHR or fetch, but it may load
// scripts. Beside each descriptor "name.xml" or "name.json" therefore lies "name.js", which hands the
// very same text to the page by calling pyratileDescriptor('...'). Served over HTTP, the pages read
// the descriptor itself.

#include <string>
#include <vector>

#include "files/OutputTarget.h"

namespace pyratile {

// The script twin of a descriptor made of these lines (joined with CR LF, as in the file).
std::string DescriptorScript(const std::vector<std::string>& lines);

// "name.js" beside "name.xml" or "name.json".
std::string DescriptorScriptPath(const std::string& path);

// Puts path (which ends in ".xml" or ".json") in the target as a text file of these lines, then its twin.
// Throws std::runtime_error when either cannot be written.
void WriteDescriptor(const std::string& path, const std::vector<std::string>& lines,
                     OutputTarget& target = FilesAsNamed());

}  // namespace pyratile
