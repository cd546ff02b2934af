#pragma once
// What the desktop program is asked on its command line: its help, its version, or a window, with the
// sources to open in it.

#include <string>
#include <vector>

namespace pyratile::app {

struct StartRequest {
  enum class Kind { Window, Help, Version, BadUsage };
  Kind What = Kind::Window;
  std::vector<std::string> Sources;  // with Window: the files to open, as given; none for an empty window
  std::string Problem;               // with BadUsage: what is wrong, for the terminal
};

// Reads the arguments after the program's name. Help and version win wherever they stand before "--",
// so that they can be answered before Qt takes out its own options (-platform and the like), which
// must be gone for the rest.
StartRequest ReadCommandLine(const std::vector<std::string>& arguments);

// The text printed for --help.
std::string UsageText();

}  // namespace pyratile::app
