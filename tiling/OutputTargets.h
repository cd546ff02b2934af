#pragma once
// The targets a run can write into, by kind: the one place that chooses where a run's files go.

#include <memory>
#include <string>

#include "files/OutputTarget.h"

namespace pyratile {

enum class OutputKind {
  Folder,  // each file of its own in the output folder
  Zip,     // one archive <stem>.zip in the output folder
};

// The target of that kind for a run of the source named sourceFileName into outputDir (ending in a
// separator). Nothing is made on the disk before the first file is put.
std::unique_ptr<OutputTarget> MakeOutputTarget(OutputKind kind, const std::string& outputDir,
                                               const std::string& sourceFileName);

}  // namespace pyratile
