#pragma once
// Viewer packs: the pages and scripts of a viewer, stored as a run of zlib-compressed members.

#include <functional>
#include <string>
#include <vector>

#include "files/OutputTarget.h"

namespace pyratile {

// The folder the packs are read from, with a trailing separator: the program's own folder when the
// packs lie beside it, else <prefix>/share/pyratile next to its bin folder, else the configured data folder.
std::string ViewerPackFolder();

// The paths below the destination that the pack of that name writes, up to the first member that
// cannot be read or decoded.
std::vector<std::string> ViewerPackMembers(const std::string& packName);

// Reads the whole pack of that name, as unpacking it would, and names its page (the ".html" file of its
// top folder; empty when it has none). Throws std::runtime_error when the pack cannot be read whole.
std::string ViewerPackPage(const std::string& packName);

// Fills in a page of a pack, given its name and content, before it is written.
using PageFill = std::function<void(const std::string& name, std::string& content)>;

// Unpacks the pack of that name from ViewerPackFolder() into destination (ending in a separator).
// Throws std::runtime_error on any failure; members written before it stay.
void ExtractViewerPack(const std::string& packName, const std::string& destination, const PageFill& fill = {},
                       OutputTarget& target = FilesAsNamed());

// The same for the pack file at packPath. Members are written in their stored order, except the
// pages (".html" files of the pack's top folder): they follow all the rest, each through fill when
// one is given, so that no page is there before its scripts, nor unfilled. A member whose path would
// leave the destination is refused before anything of it is written. The members go into target.
void ExtractViewerPackFile(const std::string& packPath, const std::string& destination, const PageFill& fill = {},
                           OutputTarget& target = FilesAsNamed());

}  // namespace pyratile
