#pragma once
// The sources of one command and the folder each is tiled into.

#include <optional>
#include <string>
#include <vector>

namespace pyratile::cli {

struct SourceJob {
  std::string Source;  // as given on the command line
  std::string Output;  // empty: the source's own folder
  std::string Title;   // the picture's title given with it; empty: none
};

// A source goes into output as it is, unless eachInOwnFolder: then each goes into a folder named after
// its file name without extension, under output or, without it, beside the source. Empty, with problem
// set, when two sources would share a folder.
std::optional<std::vector<SourceJob>> PlanSourceJobs(const std::vector<std::string>& sources, const std::string& output,
                                                     bool eachInOwnFolder, std::string& problem);

}  // namespace pyratile::cli
