// The viewer-pack reader: every member it decodes must name a plain path below the destination, and
// unpacking writes nothing outside the destination.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "viewers/PackFormat.h"
#include "viewers/ViewerPack.h"

using namespace pyratile;
namespace fs = std::filesystem;

namespace {

void CheckBelowDestination(const std::string& relative) {
  const fs::path path(relative);
  if (path.empty() || path.is_absolute()) __builtin_trap();
  for (const fs::path& part : path)
    if (part == "." || part == ".." || part.empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view pack(reinterpret_cast<const char*>(data), size);
  std::size_t offset = 0;
  try {
    while (offset < pack.size()) {
      const std::size_t before = offset;
      const PackMember member = DecodePackMember(pack, offset);
      if (offset <= before || offset > pack.size()) __builtin_trap();
      CheckBelowDestination(MemberRelativePath(member.directory, member.name, '/'));
    }
  } catch (const std::runtime_error&) {
  }

  // The same bytes through the file reader, into a destination inside a folder that must stay as it is.
  const std::string root = fuzzing::ScratchFolder() + "pack/";
  const std::string destination = root + "out/";
  fs::remove_all(root);
  fs::create_directories(destination);
  const std::string packPath = fuzzing::WriteInput("input.z", data, size);
  try {
    ExtractViewerPackFile(packPath, destination);
  } catch (const std::runtime_error&) {
  }
  for (const auto& entry : fs::directory_iterator(root))
    if (entry.path().filename() != "out") __builtin_trap();
  return 0;
}
