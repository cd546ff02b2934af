#pragma once
// A tiled, multi-resolution TIFF assembled from a pyramid's JPEG tiles, as image servers read it: the
// full resolution in the first directory, each smaller level in the next one as a reduced-resolution
// image, every tile one JPEG stream (YCbCr), the sRGB profile in every directory. TIFF keeps every tile
// of a directory at the full tile size, so edge tiles are re-encoded with their last pixels repeated out
// to it; every other tile's bytes go in as they are, less its APP and COM segments.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// The JPEG file of a tile; level 0 is the full resolution. It may be overwritten (an edge tile padded).
using PyramidTileFile = std::function<std::string(uint16_t level, uint32_t column, uint32_t row)>;

// The size of each level, the full resolution first.
std::vector<ImageSize> PyramidLevelSizes(const PyramidTiffOptions& pyramid);

// Whether a file of that many tile bytes in that many tiles needs BigTIFF's 64-bit offsets: with room for
// its directories and for every edge tile growing to a whole tile when it is padded.
bool NeedsBigTiff(uint64_t tileBytes, uint64_t tiles, uint64_t edgeTiles, uint16_t tileSize);

// Writes the TIFF at path whole or not at all (a hidden temporary renamed over it), every level's tiles
// read in order, one at a time, from tileFile; each tile file is removed once it is in. A tile is
// whole-size or, at an edge, as large as the level leaves it (then padded here). keepGoing, when given,
// is asked before every tile and before the file is named: false ends the writing with nothing at path
// changed, and the call returns false. Throws ImagingError naming the file for a tile that is missing,
// not a JPEG of the pyramid's chroma or of another size, and for a TIFF that cannot be written.
bool WritePyramidTiff(const std::string& path, const PyramidTiffOptions& pyramid, const PyramidTileFile& tileFile,
                      const std::function<bool()>& keepGoing = {});

}  // namespace pyratile
