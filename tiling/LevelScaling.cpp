/*
 * Turns a grid of tiles into ever smaller levels by pairing bookkeeping in LevelScaling with pixel
 * work in ScaleTile. Take and Made both put a tile into held_ through Hold, and TryBlock moves its
 * block into ready once the four quadrants that lie in the grid are there. The caller runs
 * ScaleTile on such a block and passes the bytes to Made, which feeds the next step. LevelScaling
 * changes held_, the grids and the bar positions without a lock, so its calls must not overlap;
 * ScaleTile works on its arguments alone.
 */
#include "tiling/LevelScaling.h"

#include <algorithm>

#include "imaging/Resize.h"
#include "source/VelmarUtils.h"
#include "tiling/TilingError.h"

namespace pyratile {
namespace {

// Rows come in 0-based and are shown 1-based: step 1 with source row 4 of 9 reads "Level 2 -
// scaling row 5+6/9".
std::string ScalingStatus(uint16_t step, uint64_t sourceRow, uint32_t sourceRows) {
  return "Level " + std::to_string(step + 1) + " - scaling row " + FormatThousands(int64_t(sourceRow + 1)) + "+" +
         FormatThousands(int64_t(sourceRow + 2)) + "/" + FormatThousands(sourceRows);
}

}  // namespace

LevelScaling::LevelScaling(uint32_t columns, uint32_t rows, uint16_t levels, const LevelNaming& naming,
                           const ScaleSettings& settings, RunHost& host)
    : levels_(levels),
      naming_(naming),
      settings_(settings),
      host_(host),
      extension_(TileExtension(settings.Tiles.Format)),
      columns_(levels + 1u, columns),
      rows_(levels + 1u, rows),
      held_(levels),
      barPositions_(kLevelBarCount) {
  // The layout's rounding replaces whatever the caller set, so ScaleTile must be given Settings()
  // for its sizes to match the layout.
  settings_.HalvesRoundUp = naming.HalvesRoundUp;
  std::vector<ScaleBlock> none;  // no tile is held yet
  LimitRows(rows, none);
}

// Resizes the grids of all steps, then tests the blocks of tiles still held. With 5 rows cut to 3,
// the rows per step become 3, 2, 1, and a tile held in row 2 no longer waits for row 3.
void LevelScaling::LimitRows(uint32_t rows, std::vector<ScaleBlock>& ready) {
  rows_[0] = rows;
  for (uint16_t step = 1; step <= levels_; ++step) {
    // Rounded up whatever HalvesRoundUp says, since a lone last tile still needs a block: 5
    // columns give 3, then 2, then 1.
    columns_[step] = HalvedSide(columns_[step - 1], Halving::Up);
    rows_[step] = HalvedSide(rows_[step - 1], Halving::Up);
  }
  ShowBarMaxima();
  // Blocks that waited for rows which will never come are complete now, level after level.
  for (uint16_t step = 0; step < levels_; ++step) {
    // The keys are copied first because TryBlock erases from the map being walked. Several keys
    // may name one block; after the first completes it, the others find its tiles gone and add
    // nothing.
    std::vector<std::pair<uint32_t, uint32_t>> held;
    for (const auto& [at, tile] : held_[step]) held.push_back(at);
    for (const auto& [row, column] : held) TryBlock(step + 1, column / 2, row / 2, ready);
  }
}

void LevelScaling::ShowBarMaxima() {
  // Each step's bar counts the tiles of the level above that it halves.
  std::vector<int64_t> counts(levels_ + 1u);
  // Widened before the multiplication, as the product of two 32-bit counts can overflow. Entry 0
  // stays 0, since nothing is halved to make the full resolution.
  for (uint16_t step = 1; step <= levels_; ++step) counts[step] = int64_t{columns_[step - 1]} * rows_[step - 1];
  SetLevelBarMaxima(host_, counts);
}

void LevelScaling::Take(uint32_t column, uint32_t row, EncodedTile tile, std::vector<ScaleBlock>& ready) {
  Hold(0, column, row, std::move(tile), ready);
}

void LevelScaling::Made(const ScaleBlock& block, EncodedTile tile, bool showStatus, std::vector<ScaleBlock>& ready) {
  if (showStatus && block.Column == 0)
    host_.SetStatus(ScalingStatus(block.Step, 2 * uint64_t{block.Row}, rows_[block.Step - 1]));
  // The bar counts the tiles of the level above that the block halved: its quadrants in that level's grid.
  const uint16_t above = block.Step - 1;
  // A block at the right or bottom edge may cover one tile only: with 5 columns above, block
  // column 2 gives min(2, 5 - 4) = 1. The signed type keeps the subtraction from wrapping.
  const int64_t columns = std::min<int64_t>(2, columns_[above] - 2 * int64_t{block.Column});
  const int64_t rows = std::min<int64_t>(2, rows_[above] - 2 * int64_t{block.Row});
  const int bar = LevelBar(block.Step);
  // Positions add up per bar, so blocks may finish in any order.
  host_.SetBarPosition(bar, barPositions_[bar] += columns * rows);
  if (block.Feeds) Hold(block.Step, block.Column, block.Row, std::move(tile), ready);
}

void LevelScaling::Hold(uint16_t step, uint32_t column, uint32_t row, EncodedTile tile,
                        std::vector<ScaleBlock>& ready) {
  // Row comes first in the key, column second, the reverse of the parameter order; lookups must
  // keep to this.
  held_[step][{row, column}] = std::move(tile);
  // A new tile can complete just the one block it lies in: column 5, row 2 belongs to block column
  // 2, row 1.
  TryBlock(step + 1, column / 2, row / 2, ready);
}

void LevelScaling::TryBlock(uint16_t step, uint32_t column, uint32_t row, std::vector<ScaleBlock>& ready) {
  const uint16_t above = step - 1;
  auto& held = held_[above];
  const auto inGrid = [&](uint32_t c, uint32_t r) { return c < columns_[above] && r < rows_[above]; };
  // The quadrant's low bit picks the column and its high bit the row. In a grid of 5 x 3, block
  // (2, 1) needs tile (4, 2) alone, as its other three quadrants lie outside.
  for (uint32_t quadrant = 0; quadrant < 4; ++quadrant) {
    const uint32_t c = 2 * column + quadrant % 2, r = 2 * row + quadrant / 2;
    if (inGrid(c, r) && !held.contains({r, c})) return;
  }
  ScaleBlock block;
  block.Step = step;
  block.Column = column;
  block.Row = row;
  block.Feeds = step < levels_;
  const uint32_t sourceLevel = naming_.Level(above, levels_);
  for (uint32_t quadrant = 0; quadrant < 4; ++quadrant) {
    const uint32_t c = 2 * column + quadrant % 2, r = 2 * row + quadrant / 2;
    // A neighbour beyond the grid is still named, so that its folder exists as for any tile.
    naming_.TileName(sourceLevel, c, r);
    if (!inGrid(c, r)) continue;
    const auto found = held.find({r, c});
    block.Sources[quadrant] = std::move(found->second);
    // Erasing lets the tile go from the level and also keeps a later TryBlock from making the same
    // block twice.
    held.erase(found);
  }
  block.Output = naming_.TileName(naming_.Level(step, levels_), column, row) + extension_;
  ready.push_back(std::move(block));
}

// Opens all present sources, lays out the canvas from their sizes, decodes, halves, then saves. An
// empty quadrant keeps a default size in the layout.
EncodedTile ScaleTile(const ScaleBlock& block, const ScaleSettings& settings, ScaleWorkspace& workspace) {
  // The headers give the canvas its layout; each tile is then decoded straight into its place.
  ImageSize sizes[4];
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    if (const EncodedTile& source = block.Sources[quadrant])
      sizes[quadrant] = workspace.Decoders[quadrant].Open(*source, block.Output, settings.Tiles.Format);
  }
  const BlockLayout layout = LayOutBlock(sizes);
  RgbImage& canvas = workspace.Canvas;
  canvas.Width = layout.Canvas.Width;
  canvas.Height = layout.Canvas.Height;
  const std::size_t bytes = std::size_t{canvas.Width} * canvas.Height * 3;
  // The canvas still holds the last block's pixels. They may stay where the tiles cover
  // everything; otherwise zeros must fill the gaps or old pixels would show through.
  if (layout.Covered) {
    canvas.Pixels.resize(bytes);  // keeps the buffer of the last block
  } else {
    canvas.Pixels.assign(bytes, 0);
  }
  try {
    // In order: where tiles overlap, the later one shows.
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      if (block.Sources[quadrant])
        workspace.Decoders[quadrant].DecodeInto(canvas, layout.X[quadrant], layout.Y[quadrant]);
    }
    // A canvas 511 wide becomes 256 when rounding up and 255 when rounding down.
    const Halving halving = settings.HalvesRoundUp ? Halving::Up : Halving::Down;
    Resize(canvas, HalvedSide(canvas.Width, halving), HalvedSide(canvas.Height, halving),
           FilterFromIndex(settings.FilterIndex), workspace.Tile);
    workspace.Encoder.Save(workspace.Tile, block.Output, settings.Tiles);
  } catch (const ImagingError& error) {
    throw TilingError(error.what());
  }
  if (!block.Feeds) return nullptr;
  const std::span<const uint8_t> saved = workspace.Encoder.Saved();
  // The bytes are copied because the span only views the encoder's data, and the worker uses that
  // encoder again for its next block.
  return std::make_shared<const std::vector<uint8_t>>(saved.begin(), saved.end());
}

}  // namespace pyratile
