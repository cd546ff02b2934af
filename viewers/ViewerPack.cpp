/*
 * Finds the viewer packs and unpacks them into an output target. Every reader goes through
 * ForEachMember, which loads the whole pack and decodes it member by member, so listing, finding
 * the page and extracting see the same order. Extraction writes ordinary members at once and holds
 * the pages back to the end.
 */
#include "viewers/ViewerPack.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "files/TextFile.h"
#include "source/VelmarUtils.h"
#include "viewers/PackFormat.h"

namespace pyratile {
namespace {

constexpr std::array<const char*, 4> kPackNames = {"panojs.z", "openzoom.z", "deepzoom.z", "iiif.z"};

std::string ExecutableFolder() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : WithTrailingSeparator(executable.parent_path().string());
}

// Puts the member's file, its folder and any missing parents made first.
void WriteMember(OutputTarget& target, const std::string& path, const std::string& content) {
  // Makes the parents from the outside in: "out/js/a.js" gives "out/" and then "out/js/". The
  // search starts at 1 so that a leading separator is not taken for a folder. Folders are
  // requested again for each member, so MakeFolder must accept one that exists.
  for (std::size_t at = path.find(kPathSeparator, 1); at != std::string::npos; at = path.find(kPathSeparator, at + 1))
    target.MakeFolder(path.substr(0, at + 1));
  target.Write(path, content);
}

bool IsPage(const PackMember& member) { return member.directory.empty() && member.name.ends_with(".html"); }

// Decodes the pack's members in their stored order, each handed to visit as soon as it is decoded.
template <typename Visit>
void ForEachMember(const std::string& packPath, Visit visit) {
  const std::string pack = ReadWholeFile(packPath);
  std::size_t offset = 0;
  while (offset < pack.size()) {
    PackMember member;
    try {
      // The loop relies on this call moving offset past the member.
      member = DecodePackMember(pack, offset);
    } catch (const std::runtime_error& error) {
      throw std::runtime_error("Cannot unpack " + ShownPath(packPath) + ": " + error.what());
    }
    // Called outside the try, so a failed write keeps its own message instead of being reported as
    // a damaged pack.
    visit(member);
  }
}

}  // namespace

std::string ViewerPackFolder() {
  const std::string own = ExecutableFolder();
  // One known pack is enough for a folder to be chosen; a pack missing from it is not looked for
  // elsewhere.
  const auto holdsPacks = [](const std::string& folder) {
    return std::any_of(kPackNames.begin(), kPackNames.end(),
                       [&](const char* name) { return std::filesystem::is_regular_file(folder + name); });
  };
  if (own.empty()) return WithTrailingSeparator(PYRATILE_DATA_DIR);
  // Beside the binary in a build folder; in <prefix>/share/pyratile when installed, wherever the prefix was moved.
  const std::string installed = own + ".." + kPathSeparator + "share" + kPathSeparator + "pyratile" + kPathSeparator;
  for (const std::string& folder : {own, installed})
    if (holdsPacks(folder)) return folder;
  return WithTrailingSeparator(PYRATILE_DATA_DIR);
}

void ExtractViewerPackFile(const std::string& packPath, const std::string& destination, const PageFill& fill,
                           OutputTarget& target) {
  std::vector<PackMember> pages;
  ForEachMember(packPath, [&](PackMember& member) {
    if (IsPage(member)) {
      // Moved out, as the member is discarded after the visit. If a later member fails to decode,
      // the exception skips the loop below and no page is written.
      pages.push_back(std::move(member));
      return;
    }
    WriteMember(target, destination + MemberRelativePath(member.directory, member.name, kPathSeparator),
                member.content);
  });
  for (PackMember& page : pages) {
    // An empty std::function throws when called, hence the test.
    if (fill) fill(page.name, page.content);
    WriteMember(target, destination + page.name, page.content);
  }
}

std::string ViewerPackPage(const std::string& packName) {
  std::string page;
  ForEachMember(ViewerPackFolder() + packName, [&page](const PackMember& member) {
    // The first page wins, but decoding goes on to the end so that damage further along still
    // throws.
    if (page.empty() && IsPage(member)) page = member.name;
  });
  return page;
}

std::vector<std::string> ViewerPackMembers(const std::string& packName) {
  std::vector<std::string> members;
  // Without a name the path would be the pack folder itself.
  if (packName.empty()) return members;
  try {
    ForEachMember(ViewerPackFolder() + packName, [&members](const PackMember& member) {
      members.push_back(MemberRelativePath(member.directory, member.name, kPathSeparator));
    });
  } catch (const std::runtime_error&) {
    // Unpacking stops at the same member, and says why.
  }
  return members;
}

void ExtractViewerPack(const std::string& packName, const std::string& destination, const PageFill& fill,
                       OutputTarget& target) {
  ExtractViewerPackFile(ViewerPackFolder() + packName, destination, fill, target);
}

}  // namespace pyratile
