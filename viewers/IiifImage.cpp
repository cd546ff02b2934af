#include "viewers/IiifImage.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "geometry/Geometry.h"
#include "imaging/Webp.h"
#include "source/VelmarUtils.h"
#include "viewers/DescriptorFile.h"
#include "viewers/ScriptText.h"

namespace pyratile {
namespace {

// Rounds up: 5 by 2 is (5 + 1) / 2 = 3. The sum is taken in 64 bits, so a full 32-bit length
// cannot overflow it; the divisor must not be 0.
uint32_t CeilDiv(uint64_t value, uint64_t divisor) { return static_cast<uint32_t>((value + divisor - 1) / divisor); }

std::string Pair(uint64_t first, uint64_t second) { return std::to_string(first) + "," + std::to_string(second); }

std::string RequestFolder(const std::string& root, const std::string& region, const std::string& size) {
  // The "0" is the rotation part of the request. The result ends in a separator, ready for the
  // file name.
  return root + region + kPathSeparator + size + kPathSeparator + "0" + kPathSeparator;
}

// The sizes of a level, "w,h" and "w,".
std::string ExactSize(const IiifImage& image, uint32_t level) {
  return Pair(IiifScaledLength(image.Width, level), IiifScaledLength(image.Height, level));
}
std::string WidthSize(const IiifImage& image, uint32_t level) {
  return std::to_string(IiifScaledLength(image.Width, level)) + ",";
}

}  // namespace

// Dividing once by the power of two gives the same length as halving and rounding up level by
// level, so these sizes match a pyramid built in steps.
uint32_t IiifScaledLength(uint32_t length, uint32_t level) { return CeilDiv(length, uint64_t{1} << level); }

uint16_t IiifLevelCount(uint32_t width, uint32_t height, uint32_t tileSize) {
  return CountTiers(width, height, tileSize);
}

uint32_t IiifColumns(const IiifImage& image, uint32_t level) {
  // Counted on the scaled width: 1000 pixels at level 1 are 500, which take 2 columns of 256.
  return CeilDiv(IiifScaledLength(image.Width, level), image.TileSize);
}

uint32_t IiifRows(const IiifImage& image, uint32_t level) {
  return CeilDiv(IiifScaledLength(image.Height, level), image.TileSize);
}

IiifTileRequest IiifTileParameters(const IiifImage& image, uint32_t level, uint32_t column, uint32_t row) {
  // Region values are in full-resolution pixels, size values in the level's own. Width 1000, tile
  // size 256, level 1, column 1: span 512, x 512, width min(512, 488) = 488, scaled width 244. The
  // tile must lie inside the level's grid, because the unsigned subtractions below wrap for an x
  // or y beyond the image.
  const uint64_t scale = uint64_t{1} << level;
  const uint64_t span = uint64_t{image.TileSize} * scale;
  const uint64_t x = column * span, y = row * span;
  const uint64_t width = std::min<uint64_t>(span, image.Width - x);
  const uint64_t height = std::min<uint64_t>(span, image.Height - y);
  const uint32_t scaledWidth = CeilDiv(width, scale), scaledHeight = CeilDiv(height, scale);
  const bool wholeImage = x == 0 && y == 0 && width == image.Width && height == image.Height;

  IiifTileRequest request;
  request.Region = wholeImage ? "full" : Pair(x, y) + "," + Pair(width, height);
  // The canonical "max" (3.0) and "full" (2.1) name the unscaled whole image, or in 2.1 any unscaled
  // region as wide as the image; OpenLayers asks for these by their explicit size all the same.
  if (image.Version == IiifVersion::V3) {
    request.Size = Pair(scaledWidth, scaledHeight);
    // The exchange stores the canonical word as the size and keeps the explicit form as the alias:
    // a 200 x 100 image in one tile gets "max" and "200,100".
    if (level == 0 && wholeImage) request.Alias = std::exchange(request.Size, "max");
  } else {
    request.Size = std::to_string(scaledWidth) + ",";
    // Only the width counts, since "w," says nothing of the height. An image 200 wide and 1000
    // high has several full-resolution rows, and each is named "full" with the alias "200,".
    if (level == 0 && width == image.Width) request.Alias = std::exchange(request.Size, "full");
  }
  return request;
}

uint32_t IiifAskedHeight(const IiifImage& image, uint32_t level, uint32_t column, uint32_t row) {
  const uint64_t scale = uint64_t{1} << level;
  const uint64_t span = uint64_t{image.TileSize} * scale;
  const uint64_t width = std::min<uint64_t>(span, image.Width - column * span);
  const uint64_t height = std::min<uint64_t>(span, image.Height - row * span);
  if (image.Version == IiifVersion::V3) return CeilDiv(height, scale);
  const uint64_t scaledWidth = CeilDiv(width, scale);
  return static_cast<uint32_t>((2 * height * scaledWidth + width) / (2 * width));
}

bool IiifRepeatsLevelAbove(const IiifImage& image, uint32_t level, uint32_t column, uint32_t row) {
  if (level == 0) return false;
  const IiifTileRequest here = IiifTileParameters(image, level, column, row);
  // Of the tiles this one is made from, the top left one starts at the same pixel, so no other can
  // share its region. In 2.1 with tile size 256, an image of 513 x 600 has the region
  // "512,512,1,88" and the size "1," both at level 1, tile (1, 1), and at level 0, tile (2, 2). In
  // 3.0 the sizes "1,44" and "1,88" keep them apart.
  const IiifTileRequest above = IiifTileParameters(image, level - 1, 2 * column, 2 * row);
  return here.Region == above.Region && here.Size == above.Size;
}

std::vector<std::string> IiifTilePaths(const std::string& root, const IiifImage& image, uint32_t level, uint32_t column,
                                       uint32_t row) {
  const IiifTileRequest request = IiifTileParameters(image, level, column, row);
  // Under the name "default" a repeating tile would overwrite the one it is made from. Such a tile
  // has no alias, since repeats start at level 1 and aliases exist at level 0 alone.
  std::vector<std::string> paths = {
      RequestFolder(root, request.Region, request.Size) +
      (IiifRepeatsLevelAbove(image, level, column, row) ? "level" + std::to_string(level) : "default")};
  if (!request.Alias.empty()) paths.push_back(RequestFolder(root, request.Region, request.Alias) + "default");
  return paths;
}

void EnsureIiifFolders(const std::string& root, const std::string& name, KnownFolders* known) {
  // Works from the outermost folder inwards, so each parent exists before its child: "full",
  // "full/max", "full/max/0". The search starts after root, whose own folders are not created
  // here, and the file name is left out because no separator follows it.
  for (std::size_t end = name.find(kPathSeparator, root.size()); end != std::string::npos;
       end = name.find(kPathSeparator, end + 1))
    EnsureFolderOf(known, name.substr(0, end));
}

std::string IiifTileName(const std::string& root, const IiifImage& image, uint32_t level, uint32_t column, uint32_t row,
                         KnownFolders* known) {
  std::string name = std::move(IiifTilePaths(root, image, level, column, row).front());
  EnsureIiifFolders(root, name, known);
  return name;
}

uint32_t IiifWholeImageLevel(const IiifImage& image, uint16_t levels) {
  constexpr uint64_t kLargestArea = uint64_t{1} << 24;
  const uint64_t longestSide = image.Format == TileFormat::Webp ? kWebpLongestSide : 16384;
  for (uint32_t level = 0; level < levels; ++level) {
    const uint64_t width = IiifScaledLength(image.Width, level), height = IiifScaledLength(image.Height, level);
    if (width > longestSide || height > longestSide || width * height > kLargestArea) continue;
    // 2.1 names a smaller level by its width alone: where that is the smallest level's width too (a
    // picture thousands of times higher than wide), the name is the smallest level's tile's, which the
    // tile clients need, so the smallest level stands for the whole image.
    if (level > 0 && image.Version == IiifVersion::V2 && WidthSize(image, level) == WidthSize(image, levels))
      return levels;
    return level;
  }
  return levels;
}

IiifRequest IiifWholeImageRequest(const IiifImage& image, uint16_t levels, uint32_t level) {
  // At the smallest level the picture is the tile itself, so its name has to come from the tile's
  // own parameters.
  if (level == levels) return {"full", IiifTileParameters(image, level, 0, 0).Size};
  // The level does not show in this name, so it must be the one IiifWholeImageLevel chose, which
  // info.json also states as the limit of "max".
  if (image.Version == IiifVersion::V3) return {"full", "max"};
  return {"full", level == 0 ? "full" : WidthSize(image, level)};
}

std::vector<IiifAlias> IiifWholeImageAliases(const IiifImage& image, uint16_t levels) {
  const bool v3 = image.Version == IiifVersion::V3;
  std::vector<IiifAlias> aliases;
  const IiifRequest smallest = IiifWholeImageRequest(image, levels, levels);
  // A name equal to its target is dropped, or the picture would be copied onto itself. In 3.0,
  // 1000 x 800 with levels 2 is stored as "full" at "250,200": the first name is skipped and only
  // the one with the region "0,0,1000,800" remains.
  const auto add = [&aliases, &smallest](IiifRequest name) {
    if (!(name == smallest)) aliases.push_back({std::move(name), smallest});
  };
  add({"full", ExactSize(image, levels)});
  if (!v3) add({"full", WidthSize(image, levels)});
  add({Pair(0, 0) + "," + Pair(image.Width, image.Height), v3 ? ExactSize(image, levels) : WidthSize(image, levels)});
  return aliases;
}

std::string IiifRequestName(const std::string& root, const IiifRequest& request) {
  return RequestFolder(root, request.Region, request.Size) + "default";
}

std::string IiifIdText(const std::string& id) {
  std::string out;
  for (std::size_t at = 0; at < id.size();) {
    if (const std::size_t length = Utf8SequenceLength(id, at); length > 0) {
      out.append(id, at, length);
      at += length;
    } else {
      out += PercentEncoded(id.substr(at++, 1));
    }
  }
  return out;
}

std::string DefaultIiifId(const std::string& folderName) { return PercentEncoded(folderName); }

std::vector<std::string> IiifInfoLines(const IiifImage& image, const std::string& id, uint16_t levels) {
  const bool v3 = image.Version == IiifVersion::V3;
  // The smallest level alone: OpenSeadragon takes as many sizes as levels (or one fewer) for the levels'
  // own sizes, so listing the joined picture too would misplace the levels of a three-level pyramid.
  const std::string sizes = "{\"width\": " + std::to_string(IiifScaledLength(image.Width, levels)) +
                            ", \"height\": " + std::to_string(IiifScaledLength(image.Height, levels)) + "}";
  const uint32_t whole = IiifWholeImageLevel(image, levels);
  std::string scaleFactors;
  // Below the full resolution, the joined picture is the largest whole image there is; its longer side
  // bounds both ("maxHeight" defaults to "maxWidth"), so that "max" names it, and no less than a tile,
  // so that every tile fits where the smallest level stands for the whole image.
  const std::string limit =
      whole == 0 ? std::string()
                 : "\"maxWidth\": " + std::to_string(std::max({IiifScaledLength(image.Width, whole),
                                                               IiifScaledLength(image.Height, whole), image.TileSize}));
  for (uint32_t level = 0; level <= levels; ++level)
    scaleFactors += (level == 0 ? "" : ", ") + std::to_string(uint64_t{1} << level);
  const std::string tile = std::to_string(image.TileSize);
  // Tiles in another format than level 0's JPEG: offered as an extra format, and preferred so that clients
  // ask for it (OpenSeadragon reads "preferredFormats" in 2.1 as well).
  const bool extraFormat = image.Format != TileFormat::Jpeg;
  const std::string format = "[\"" + std::string(TileFormatName(image.Format)) + "\"]";

  std::vector<std::string> lines = {"{"};
  if (v3) {
    lines.push_back("  \"@context\": \"http://iiif.io/api/image/3/context.json\",");
    lines.push_back("  \"id\": " + JsonString(IiifIdText(id)) + ",");
    lines.push_back("  \"type\": \"ImageService3\",");
    lines.push_back("  \"protocol\": \"http://iiif.io/api/image\",");
    lines.push_back("  \"profile\": \"level0\",");
    if (!limit.empty()) lines.push_back("  " + limit + ",");
    if (extraFormat) lines.push_back("  \"extraFormats\": " + format + ",");
  } else {
    lines.push_back("  \"@context\": \"http://iiif.io/api/image/2/context.json\",");
    lines.push_back("  \"@id\": " + JsonString(IiifIdText(id)) + ",");
    lines.push_back("  \"protocol\": \"http://iiif.io/api/image\",");
    std::string details = extraFormat ? "\"formats\": " + format : std::string();
    if (!limit.empty()) details += (details.empty() ? "" : ", ") + limit;
    lines.push_back("  \"profile\": [\"http://iiif.io/api/image/2/level0.json\"" +
                    (details.empty() ? std::string() : ", {" + details + "}") + "],");
  }
  if (extraFormat) lines.push_back("  \"preferredFormats\": " + format + ",");
  lines.push_back("  \"width\": " + std::to_string(image.Width) + ",");
  lines.push_back("  \"height\": " + std::to_string(image.Height) + ",");
  lines.push_back("  \"sizes\": [" + sizes + "],");
  lines.push_back("  \"tiles\": [{\"width\": " + tile + ", \"height\": " + tile + ", \"scaleFactors\": [" +
                  scaleFactors + "]}]");
  lines.push_back("}");
  return lines;
}

void WriteIiifInfo(const IiifImage& image, const std::string& id, uint16_t levels, const std::string& root,
                   OutputTarget& target) {
  WriteDescriptor(root + "info.json", IiifInfoLines(image, id, levels), target);
}

}  // namespace pyratile
