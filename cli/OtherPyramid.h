#pragma once
// Whether an output folder holds the pyramid of another source, which a run there would leave with
// nothing linking to its tiles. The window asks; the command line writes into a folder of its own.

#include <optional>
#include <string>

namespace pyratile::cli {

// The name of the other source whose pyramid lies in folder (ending in a separator), or nothing when
// the folder holds none or this source's own. A pyramid is this source's when its PanoJS tiles carry
// the source's stem, or, where no tile carries a stem, when each page's title is the picture name of
// this run or the source's default one. sourcePath: the source's full path; pictureName: the run's
// --title, empty for none.
std::optional<std::string> OtherSourcesPyramid(const std::string& folder, const std::string& sourcePath,
                                               const std::string& pictureName);

// The folder a run whose output folder holds another source's pyramid writes into instead:
// <folder>/<stem>/.
std::string OwnFolderBeside(const std::string& folder, const std::string& sourcePath);

}  // namespace pyratile::cli
