/*
 * Finds the one folder that directly holds the output of every job, and writes the IIIF collection
 * file into a given folder. Paths are made absolute and normalised as text first, so "out/./a" and
 * "out/b" share a parent, while links are not resolved.
 */
#include "cli/IiifCollection.h"

#include <filesystem>
#include <system_error>

#include "files/TextFile.h"
#include "source/VelmarUtils.h"

namespace pyratile::cli {
namespace {

std::filesystem::path AbsoluteFolder(const std::string& folder) {
  std::error_code error;
  return std::filesystem::absolute(folder, error).lexically_normal();
}

}  // namespace

std::optional<std::string> CollectionFolder(const std::vector<SourceJob>& jobs) {
  std::optional<std::filesystem::path> common;
  for (const SourceJob& job : jobs) {
    const std::filesystem::path parent = AbsoluteFolder(job.Output).parent_path();
    if (common && *common != parent) return std::nullopt;
    common = parent;
  }
  if (!common) return std::nullopt;
  return WithTrailingSeparator(common->string());
}

void WriteIiifCollection(const std::string& folder, IiifVersion version, const std::string& base,
                         const std::string& label, const std::vector<IiifCollectionItem>& items) {
  // The parent_path call drops the separator that ends folder; without it filename() would be
  // empty: "/data/set/" gives "/data/set", then "set".
  const std::string shown = label.empty() ? AbsoluteFolder(folder).parent_path().filename().string() : label;
  WriteTextFile(folder + "collection.json", IiifCollectionLines(version, base + "/collection.json", shown, items));
}

}  // namespace pyratile::cli
