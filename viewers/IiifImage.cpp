#include "viewers/IiifImage.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "source/VelmarUtils.h"
#include "viewers/DescriptorFile.h"
#include "viewers/ScriptText.h"

namespace pyratile {
namespace {

uint32_t CeilDiv(uint64_t value, uint64_t divisor) { return static_cast<uint32_t>((value + divisor - 1) / divisor); }

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[7];
      std::snprintf(escape, sizeof escape, "\\u%04X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Pair(uint64_t first, uint64_t second) { return std::to_string(first) + "," + std::to_string(second); }

// root + region + size + "0", each folder created when missing.
std::string RequestFolder(const std::string& root, const std::string& region, const std::string& size,
                          KnownFolders* known) {
  std::string folder = root;
  for (const std::string& part : {region, size, std::string("0")}) {
    folder += part;
    if (known) {
      known->Ensure(folder);
    } else {
      EnsureFolder(folder);
    }
    folder += kPathSeparator;
  }
  return folder;
}

}  // namespace

uint32_t IiifScaledLength(uint32_t length, uint32_t level) { return CeilDiv(length, uint64_t{1} << level); }

uint16_t IiifLevelCount(uint32_t width, uint32_t height, uint32_t tileSize) {
  uint16_t levels = 0;
  while (IiifScaledLength(width, levels) > tileSize || IiifScaledLength(height, levels) > tileSize) ++levels;
  return levels;
}

uint32_t IiifColumns(const IiifImage& image, uint32_t level) {
  return CeilDiv(IiifScaledLength(image.Width, level), image.TileSize);
}

uint32_t IiifRows(const IiifImage& image, uint32_t level) {
  return CeilDiv(IiifScaledLength(image.Height, level), image.TileSize);
}

IiifTileRequest IiifTileParameters(const IiifImage& image, uint32_t level, uint32_t column, uint32_t row) {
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
    if (level == 0 && wholeImage) request.Alias = std::exchange(request.Size, "max");
  } else {
    request.Size = std::to_string(scaledWidth) + ",";
    if (level == 0 && width == image.Width) request.Alias = std::exchange(request.Size, "full");
  }
  return request;
}

bool IiifRepeatsLevelAbove(const IiifImage& image, uint32_t level, uint32_t column, uint32_t row) {
  if (level == 0) return false;
  const IiifTileRequest here = IiifTileParameters(image, level, column, row);
  const IiifTileRequest above = IiifTileParameters(image, level - 1, 2 * column, 2 * row);
  return here.Region == above.Region && here.Size == above.Size;
}

std::string IiifTileName(const std::string& root, const IiifImage& image, uint32_t level, uint32_t column,
                         uint32_t row, KnownFolders* known) {
  const IiifTileRequest request = IiifTileParameters(image, level, column, row);
  const std::string folder = RequestFolder(root, request.Region, request.Size, known);
  return folder + (IiifRepeatsLevelAbove(image, level, column, row) ? "level" + std::to_string(level) : "default");
}

std::string IiifAliasName(const std::string& root, const IiifImage& image, uint32_t level, uint32_t column,
                          uint32_t row, KnownFolders* known) {
  const IiifTileRequest request = IiifTileParameters(image, level, column, row);
  if (request.Alias.empty()) return {};
  return RequestFolder(root, request.Region, request.Alias, known) + "default";
}

std::string DefaultIiifId(const std::string& folderName) { return UrlPath(folderName); }

std::vector<std::string> IiifInfoLines(const IiifImage& image, const std::string& id, uint16_t levels) {
  const bool v3 = image.Version == IiifVersion::V3;
  std::string sizes, scaleFactors;
  for (uint32_t level = levels + 1; level-- > 0;) {
    if (IiifColumns(image, level) == 1 && IiifRows(image, level) == 1) {
      sizes += std::string(sizes.empty() ? "" : ", ") + "{\"width\": " +
               std::to_string(IiifScaledLength(image.Width, level)) +
               ", \"height\": " + std::to_string(IiifScaledLength(image.Height, level)) + "}";
    }
  }
  for (uint32_t level = 0; level <= levels; ++level)
    scaleFactors += (level == 0 ? "" : ", ") + std::to_string(uint64_t{1} << level);
  const std::string tile = std::to_string(image.TileSize);

  std::vector<std::string> lines = {"{"};
  if (v3) {
    lines.push_back("  \"@context\": \"http://iiif.io/api/image/3/context.json\",");
    lines.push_back("  \"id\": " + JsonString(id) + ",");
    lines.push_back("  \"type\": \"ImageService3\",");
    lines.push_back("  \"protocol\": \"http://iiif.io/api/image\",");
    lines.push_back("  \"profile\": \"level0\",");
  } else {
    lines.push_back("  \"@context\": \"http://iiif.io/api/image/2/context.json\",");
    lines.push_back("  \"@id\": " + JsonString(id) + ",");
    lines.push_back("  \"protocol\": \"http://iiif.io/api/image\",");
    lines.push_back("  \"profile\": [\"http://iiif.io/api/image/2/level0.json\"],");
  }
  lines.push_back("  \"width\": " + std::to_string(image.Width) + ",");
  lines.push_back("  \"height\": " + std::to_string(image.Height) + ",");
  lines.push_back("  \"sizes\": [" + sizes + "],");
  lines.push_back("  \"tiles\": [{\"width\": " + tile + ", \"height\": " + tile + ", \"scaleFactors\": [" +
                  scaleFactors + "]}]");
  lines.push_back("}");
  return lines;
}

void WriteIiifInfo(const IiifImage& image, const std::string& id, uint16_t levels, const std::string& root) {
  WriteDescriptor(root + "info.json", IiifInfoLines(image, id, levels));
}

}  // namespace pyratile
