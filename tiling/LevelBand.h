#pragma once
// One level of the pyramid as its stored rows come in: held one band of tile lines at a time, with the
// overlap lines of the bands on either side, and cut into the level's tiles. Two buffers may take turns,
// so that the tiles of a completed band can be encoded while the next band fills; with one, the next
// band waits for them.

#include <cstddef>
#include <cstdint>

#include "geometry/Geometry.h"
#include "source/Orientation.h"
#include "tiling/LargeBuffer.h"
#include "tiling/OrientedBand.h"

namespace pyratile {

struct LevelShape {
  uint32_t StoredWidth = 0;  // of the level's rows as they come
  uint32_t StoredHeight = 0;
  Orientation Turn;      // how the stored rows lie in the upright picture
  TileGrid Grid;         // of the level upright
  uint16_t Overlap = 0;  // pixels of its neighbours a tile carries on every side that has one
};

// The pixels [First, End) of a line `length` long that the 0-based tile `index` covers, the tiles
// starting `step` apart, with `overlap` pixels of the tiles beside it.
struct Span {
  uint32_t First = 0;
  uint32_t End = 0;
};
Span TileSpan(uint32_t index, uint32_t step, uint16_t overlap, uint32_t length);

// Bytes of each buffer of a level's band: its tile lines of stored rows with the overlap lines either side.
std::size_t BandBufferBytes(const LevelShape& shape);

// A tile of a completed band: its 0-based place in the level's grid and its pixels, overlap included.
struct LevelTile {
  uint32_t Column = 0;
  uint32_t Row = 0;
  TileSource Pixels;
};

class LevelBand {
 public:
  LevelBand(const LevelShape& shape, bool doubleBuffered);

  const LevelShape& Shape() const { return shape_; }
  // LargeBuffer::Prefault of part `part` of `parts` of each buffer.
  void Prefault(std::size_t part, std::size_t parts) const {
    for (const LargeBuffer& buffer : buffers_) buffer.Prefault(part, parts);
  }

  // Copies the level's next stored row in; true when it completes the band being filled.
  bool Add(const uint8_t* row);
  // Where the next stored row goes, for a caller that writes it there itself and then Takes it; the
  // band being filled has room for RowsLeft() rows from there on, one after the other.
  uint8_t* NextRow() { return buffers_[filling_].data() + std::size_t{nextRow_ - held_.First} * rowBytes_; }
  uint32_t RowsLeft() const { return held_.End - nextRow_; }
  // Takes the row written at NextRow(); true when it completes the band being filled.
  bool Take() { return ++nextRow_ == held_.End; }

  // Of the completed band: its tiles. Their pixels stay until the band after the next one is filled.
  uint32_t TileCount() const;
  LevelTile Tile(uint32_t i) const;
  // The buffer the completed band lies in (0 or 1), and the one the next band fills.
  int Buffer() const { return filling_; }
  int NextBuffer() const { return buffers_[1].size() > 0 ? filling_ ^ 1 : filling_; }

  // Goes on to the next band, in NextBuffer(), carrying the overlap lines over. The caller is done with
  // the tiles of the band that buffer held. True when the lines carried over complete that band
  // already: a last band no higher than the overlap.
  bool Advance();

 private:
  // The band-th band read, with its overlap lines.
  void Hold(uint32_t band);

  LevelShape shape_;
  BandOrder order_;
  std::size_t rowBytes_;
  LargeBuffer buffers_[2];
  int filling_ = 0;
  uint32_t band_ = 0;
  SourceBand held_;       // the stored rows of the band being filled, overlap lines included
  uint32_t nextRow_ = 0;  // the stored row Add takes next
};

}  // namespace pyratile
