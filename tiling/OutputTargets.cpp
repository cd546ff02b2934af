/*
 * Finds the requested kind in a table of factory functions and returns the new target its entry
 * builds, which the caller then owns.
 */
#include "tiling/OutputTargets.h"

#include "tiling/ZipTarget.h"

namespace pyratile {

namespace {

struct OutputTargetKind {
  OutputKind Kind;
  std::unique_ptr<OutputTarget> (*Make)(const std::string& outputDir, const std::string& sourceFileName);
};

// The lambdas capture nothing, so they convert to plain function pointers; a new kind needs its
// entry here.
const OutputTargetKind kTargets[] = {
    {OutputKind::Folder,
     [](const std::string&, const std::string&) -> std::unique_ptr<OutputTarget> {
       return std::make_unique<FolderTarget>();
     }},
    {OutputKind::Zip,
     [](const std::string& outputDir, const std::string& sourceFileName) -> std::unique_ptr<OutputTarget> {
       return std::make_unique<ZipTarget>(outputDir, ZipArchivePath(outputDir, sourceFileName));
     }},
};

}  // namespace

std::unique_ptr<OutputTarget> MakeOutputTarget(OutputKind kind, const std::string& outputDir,
                                               const std::string& sourceFileName) {
  for (const OutputTargetKind& target : kTargets)
    if (target.Kind == kind) return target.Make(outputDir, sourceFileName);
  // Reached only by a kind without an entry: it gets a folder target, never null.
  return std::make_unique<FolderTarget>();
}

}  // namespace pyratile
