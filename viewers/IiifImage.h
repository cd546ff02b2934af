#pragma once
// The IIIF Image API layout: a static (level 0) image service. Every tile lies where a client asks
// for it, {region}/{size}/0/default.jpg (or .webp) below the image's folder, beside its info.json.
//
// Level k is the image reduced by the scale factor 2^k, each side rounded up, as the API sizes it;
// level 0 is the full resolution. The last level is the first whose whole image fits one tile.

#include <cstdint>
#include <string>
#include <vector>

#include "files/Folders.h"
#include "imaging/TileFormat.h"
#include "viewers/Layout.h"

namespace pyratile {

enum class IiifVersion { V2, V3 };  // Image API 2.1 and 3.0

struct IiifImage {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t TileSize = 0;  // as requested, also for a source narrower or lower than it
  IiifVersion Version = IiifVersion::V3;
  TileFormat Format = TileFormat::Jpeg;  // of every picture; info.json offers it beside level 0's JPEG
};

// Levels below the full resolution: halvings (rounded up) until both sides fit one tile.
uint16_t IiifLevelCount(uint32_t width, uint32_t height, uint32_t tileSize);

// A side of the image at level k: length / 2^k, rounded up.
uint32_t IiifScaledLength(uint32_t length, uint32_t level);

// Tile columns and rows of a level.
uint32_t IiifColumns(const IiifImage& image, uint32_t level);
uint32_t IiifRows(const IiifImage& image, uint32_t level);

// The region and size parameters of tile (column, row) of a level, in the form each version writes
// them. Alias is the size in the form some clients ask for the same image instead (the explicit
// width where the canonical form says "full" or "max"), empty where they all agree.
struct IiifTileRequest {
  std::string Region;
  std::string Size;
  std::string Alias;
};
IiifTileRequest IiifTileParameters(const IiifImage& image, uint32_t level, uint32_t column, uint32_t row);

// Whether tile (column, row) of a level asks for exactly what the tile of the level above that it is
// made from asks for. In 2.1's "w," form a last column a pixel or two wide keeps its size from level
// to level, and at its last row its region too: the level above already answers that request.
bool IiifRepeatsLevelAbove(const IiifImage& image, uint32_t level, uint32_t column, uint32_t row);

// The height of the picture that tile (column, row) of a level asks for by its region and size as a 2.1
// client reads them: "w," keeps the region's aspect ratio, so that its height is the region's scaled by
// w / its width, rounded; in 3.0 the size's own height.
uint32_t IiifAskedHeight(const IiifImage& image, uint32_t level, uint32_t column, uint32_t row);

// Every name, without extension, that tile (column, row) of a level is written under below root: first
// its own, root + region + size + "0" + "default" (the tile is that plus its format's extension, its strip that plus
// ".raw"), then the same image under each alias request. A tile that repeats the level above is named
// "level" + its level in that folder instead: the scaler builds on it, and the run removes it when the
// levels are built. Creates nothing; whatever a run writes or removes in the image's folder is named here.
std::vector<std::string> IiifTilePaths(const std::string& root, const IiifImage& image, uint32_t level, uint32_t column,
                                       uint32_t row);
// The tile's own name (the first of IiifTilePaths), its folders created when missing.
std::string IiifTileName(const std::string& root, const IiifImage& image, uint32_t level, uint32_t column, uint32_t row,
                         KnownFolders* known = nullptr);
// The folders of a name below root, created when missing.
void EnsureIiifFolders(const std::string& root, const std::string& name, KnownFolders* known = nullptr);

// The level whose whole image is published as one picture, "full/max" in 3.0 and "full/full" in 2.1:
// the full resolution where it stays within 16384 pixels a side (16383 in WebP, which holds no more) and
// 2^24 pixels in all, else the first smaller level that does. That is `levels`, a single tile that needs no joining,
// only when levels is 0.
uint32_t IiifWholeImageLevel(const IiifImage& image, uint16_t levels);

// A region and a size: the picture root + region + size + "0" + "default" + the format's extension.
struct IiifRequest {
  std::string Region;
  std::string Size;
  bool operator==(const IiifRequest&) const = default;
};

// The whole image at that level, where the run writes it: the level's only tile at the smallest
// level, else a picture joined from the level's tiles.
IiifRequest IiifWholeImageRequest(const IiifImage& image, uint16_t levels, uint32_t level);

// Further requests a level-0 client forms from info.json for pictures the pyramid holds, each with the
// request that holds the same picture: the listed size, the smallest level, as "w,h" (and "w," in 2.1),
// and by its explicit region "0,0,W,H" too.
struct IiifAlias {
  IiifRequest Name;
  IiifRequest Target;
};
std::vector<IiifAlias> IiifWholeImageAliases(const IiifImage& image, uint16_t levels);

// root + region + size + "0" + "default". Creates nothing.
std::string IiifRequestName(const std::string& root, const IiifRequest& request);

// The service id a page in the output folder resolves: the image folder's name, percent-encoded.
std::string DefaultIiifId(const std::string& folderName);

// The id as a IIIF document holds it, valid UTF-8 whatever bytes were given: each byte that is no part of
// a UTF-8 character percent-encoded, as a URL carries it.
std::string IiifIdText(const std::string& id);

// The lines of info.json for an image with that id and levels below full resolution; bytes of the id
// that are not UTF-8 are percent-encoded.
std::vector<std::string> IiifInfoLines(const IiifImage& image, const std::string& id, uint16_t levels);

// Writes root + "info.json" and its script twin. Throws std::runtime_error when they cannot be written.
void WriteIiifInfo(const IiifImage& image, const std::string& id, uint16_t levels, const std::string& root,
                   OutputTarget& target = FilesAsNamed());

}  // namespace pyratile
