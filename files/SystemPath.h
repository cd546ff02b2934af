#pragma once
// Paths as the system reads them. A ".." after a link leads to the parent of the link's target, as
// the system, the shell's cat and ls resolve it, not to the folder that holds the link.

#include <string>

namespace pyratile {

// path made absolute against the working folder, "." and empty parts dropped. Each ".." takes the
// parent of the real folder reached so far (its links followed); where that folder does not exist,
// the part before it is dropped. A path without ".." keeps its links as written.
std::string AbsolutePath(const std::string& path);

}  // namespace pyratile
