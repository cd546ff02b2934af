#pragma once
// A tiled, multi-resolution TIFF made from a pyramid's JPEG tiles, as image servers read it: the
// full resolution in the first directory, each smaller level in the next one as a reduced-resolution
// image, every tile one JPEG stream (YCbCr), the sRGB profile in every directory. TIFF keeps every tile
// of a directory at the full tile size, so edge tiles are re-encoded with their last pixels repeated out
// to it; every other tile's bytes go in as they are, less its APP and COM segments.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/UniqueFd.h"
#include "imaging/Jpeg.h"
#include "source/FileInfo.h"

namespace pyratile {

struct PyramidTiffOptions {
  uint16_t TileSize = 256;                    // a multiple of 16, as TIFF wants it
  int Quality = 90;                           // of the edge tiles re-encoded
  Chroma JpegChroma = Chroma::Subsampled420;  // of every tile
  PixelDensity Density;                       // of the full resolution
  // The full resolution, and Levels levels below it, each half the one above, rounded up.
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint16_t Levels = 0;
};

// The size of each level, the full resolution first.
std::vector<ImageSize> PyramidLevelSizes(const PyramidTiffOptions& pyramid);

// Whether a file of that many tile bytes in that many tiles needs BigTIFF's 64-bit offsets: with room for
// its directories and for every edge tile growing to a whole tile when it is padded.
bool NeedsBigTiff(uint64_t tileBytes, uint64_t tiles, uint64_t edgeTiles, uint16_t tileSize);

// A pyramid's tiles as the run makes them, in any order: each tile's stream, as the TIFF stores it,
// appended to one file without a name that goes with this (OpenScratchBeside), and in memory 24 bytes a
// tile (where its stream lies, how long it is, the size of its JPEG file and of its picture).
class PyramidTileSpool {
 public:
  // For the tiles of pyramid, their file beside scratchPath. Throws ImagingError where none can be made.
  PyramidTileSpool(const PyramidTiffOptions& pyramid, const std::string& scratchPath);

  // Takes a tile's JPEG file; level 0 is the full resolution. A tile smaller than the tile size (at an
  // edge) is padded out to it, its last column and row repeated. A later tile of the same place
  // replaces the earlier. Safe on several threads at once. Throws ImagingError naming name for a tile
  // that is not a JPEG of the pyramid's chroma, lies outside the pyramid or cannot be kept.
  void Put(uint16_t level, uint32_t column, uint32_t row, std::span<const uint8_t> jpeg, const std::string& name);

  struct Tile {
    uint64_t Offset = 0;
    uint32_t Bytes = 0;      // of its stream in the spool; 0: not put
    uint32_t FileBytes = 0;  // of the JPEG file it came as
    uint16_t Width = 0;      // of its picture, before any padding
    uint16_t Height = 0;
  };
  Tile At(uint16_t level, uint32_t column, uint32_t row) const;
  int File() const { return file_.Get(); }

 private:
  // Where the tile lies in tiles_; nothing outside the pyramid.
  std::optional<std::size_t> Index(uint16_t level, uint32_t column, uint32_t row) const;

  PyramidTiffOptions pyramid_;
  std::vector<uint32_t> columns_;       // of each level
  std::vector<std::size_t> firstTile_;  // of each level in tiles_
  std::vector<Tile> tiles_;
  UniqueFd file_;
  uint64_t end_ = 0;
  std::string scratchPath_;
  mutable std::mutex mutex_;
};

// Writes the TIFF of pyramid (whose Height may be less than the spool's, where rows could not be read)
// from the spool's streams, every level's in order, into a new file without a name beside scratchPath;
// path names it in errors. The streams are copied in the kernel where it can. keepGoing, when given,
// is asked before every tile and at the end: false ends the writing, and the file returned is closed.
// Returns the whole file, open. Throws ImagingError for a tile that is missing or of another size, and
// for a TIFF that cannot be written.
UniqueFd WritePyramidTiff(const std::string& path, const std::string& scratchPath, const PyramidTiffOptions& pyramid,
                          const PyramidTileSpool& tiles, const std::function<bool()>& keepGoing = {});

}  // namespace pyratile
