#pragma once
// The output layouts the run, the window and the command line know, by name.

#include <memory>
#include <span>
#include <string_view>

#include "viewers/CubeLayout.h"
#include "viewers/OutputLayout.h"

namespace pyratile {

struct LayoutKind {
  const char* Name;         // "panojs", "zoomify", "deepzoom", "iiif", "ptiff"
  const char* Pack;         // the viewer pack its page and scripts come from; empty for none
  const char* Page;         // the page of that pack, which "View" opens
  const char* ViewerTitle;  // as in "Copying <ViewerTitle> files"
  bool TakesTileSize;       // false: the tiles are always 256 pixels wide, whatever size is asked for
  bool TakesTileFormat;     // false: the tiles are always JPEG, which its viewers expect, whatever is asked for
  bool TakesOverlap;        // its tiles may carry pixels of their neighbours
  std::unique_ptr<OutputLayout> (*Make)(const LayoutInput& input);  // null for a cube's layout
  // A sphere's layout on a cube; null for a flat picture's.
  std::unique_ptr<CubeLayout> (*MakeCube)(const CubeLayoutInput& input) = nullptr;
};

// The layout of that name. Throws std::invalid_argument for a name no layout has.
const LayoutKind& FindLayout(std::string_view name);
// Every layout, as registered.
std::span<const LayoutKind> AllLayouts();

}  // namespace pyratile
