/*
 * Settles the folder of each source before anything is tiled, so that a clash stops the command as
 * a whole. The jobs keep the order and number of the sources: main sets the titles by index
 * afterwards and only then takes its shard.
 */
#include "cli/SourceList.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "files/SystemPath.h"
#include "viewers/Layout.h"

namespace pyratile::cli {

std::optional<std::vector<SourceJob>> PlanSourceJobs(const std::vector<std::string>& sources, const std::string& output,
                                                     bool eachInOwnFolder, std::string& problem) {
  namespace fs = std::filesystem;
  if (!eachInOwnFolder) {
    std::vector<SourceJob> jobs;
    for (const std::string& source : sources) jobs.push_back({source, output, {}});
    return jobs;
  }
  std::vector<SourceJob> jobs;
  // Folder to the source that claimed it first, which the message names.
  std::map<std::string, std::string> sourceOfFolder;
  for (const std::string& source : sources) {
    const fs::path path = AbsolutePath(source);
    const fs::path base = output.empty() ? path.parent_path() : fs::path(AbsolutePath(output));
    const std::string folder = (base / SourceStem(path.filename().string())).string();
    // emplace leaves an existing entry alone, so earlier is the first claimant: without output,
    // /a/x.tif and /a/x.png both come to /a/x, and the second is refused.
    const auto [earlier, added] = sourceOfFolder.emplace(folder, source);
    if (!added) {
      problem = source + " and " + earlier->second + " would both be tiled into " + folder + ": rename one of them";
      return std::nullopt;
    }
    jobs.push_back({source, folder, {}});
  }
  return jobs;
}

}  // namespace pyratile::cli
