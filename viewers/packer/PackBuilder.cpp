// Builds a viewer pack: pack-builder OUTPUT INPUT[=FOLDER]...
// Each INPUT is a file or a folder. A file becomes one member in FOLDER ("/" between folder names,
// none: the pack's top);
// a folder adds every file below it, its subfolders kept below FOLDER. Members are stored in
// sorted path order so that equal inputs give equal packs.

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "files/TextFile.h"
#include "viewers/PackFormat.h"

namespace fs = std::filesystem;

namespace {

// Inside a pack folders are separated by backslashes: "js/images" -> "js\images".
std::string PackFolder(const fs::path& folder) {
  std::string packed;
  for (const fs::path& part : folder) {
    if (part.empty() || part == ".") continue;
    if (!packed.empty()) packed += '\\';
    packed += part.string();
  }
  return packed;
}

void AddInput(const std::string& argument, std::vector<pyratile::PackMember>& members) {
  const auto equals = argument.find('=');
  const fs::path input = argument.substr(0, equals);
  const fs::path folder = equals == std::string::npos ? std::string() : argument.substr(equals + 1);
  if (fs::is_regular_file(input)) {
    members.push_back({PackFolder(folder), input.filename().string(), pyratile::ReadWholeFile(input.string())});
    return;
  }
  if (!fs::is_directory(input)) throw std::runtime_error("no such file or folder: " + input.string());
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(input))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files)
    members.push_back({PackFolder(folder / file.lexically_relative(input).parent_path()), file.filename().string(),
                       pyratile::ReadWholeFile(file.string())});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: " << argv[0] << " OUTPUT INPUT[=FOLDER]...\n";
    return 2;
  }
  try {
    std::vector<pyratile::PackMember> members;
    for (int i = 2; i < argc; ++i) AddInput(argv[i], members);
    std::string pack;
    for (const auto& member : members) pack += pyratile::EncodePackMember(member);
    pyratile::WriteWholeFile(argv[1], pack);
  } catch (const std::exception& error) {
    std::cerr << argv[0] << ": " << error.what() << '\n';
    return 1;
  }
  return 0;
}
