// A level's stored rows held band by band and cut into tiles that carry their neighbours' pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "tiling/LevelBand.h"

namespace pyratile {
namespace {

TEST(TileSpanTest, OverlapReachesIntoNeighboursAndStopsAtTheEdges) {
  struct Case {
    uint32_t Index, Step;
    uint16_t Overlap;
    uint32_t Length, First, End;
  } const cases[] = {
      {0, 256, 0, 1000, 0, 256}, {1, 256, 0, 1000, 256, 512}, {3, 256, 0, 1000, 768, 1000},
      {0, 256, 1, 1000, 0, 257}, {1, 256, 1, 1000, 255, 513}, {3, 256, 1, 1000, 767, 1000},
      {0, 256, 4, 100, 0, 100},  {1, 8, 4, 9, 4, 9},          {2, 8, 4, 17, 12, 17},
  };
  for (const Case& c : cases) {
    const Span span = TileSpan(c.Index, c.Step, c.Overlap, c.Length);
    EXPECT_EQ(span.First, c.First) << c.Index << " of " << c.Length << " by " << c.Step << " overlap " << c.Overlap;
    EXPECT_EQ(span.End, c.End) << c.Index << " of " << c.Length << " by " << c.Step << " overlap " << c.Overlap;
  }
}

// Every stored pixel tells where it lies: red and green its column, blue its row.
std::vector<uint8_t> StoredRow(uint32_t width, uint32_t y) {
  std::vector<uint8_t> row(std::size_t{width} * 3);
  for (uint32_t x = 0; x < width; ++x) {
    row[x * 3] = uint8_t(x % 256);
    row[x * 3 + 1] = uint8_t(x / 256);
    row[x * 3 + 2] = uint8_t(y);
  }
  return row;
}

// The stored pixel that lies at (x, y) of the upright picture.
void StoredPlace(const Orientation& turn, uint32_t width, uint32_t height, uint32_t x, uint32_t y, uint32_t& storedX,
                 uint32_t& storedY) {
  storedX = turn.Transposed ? y : x;
  storedY = turn.Transposed ? x : y;
  if (turn.ColumnsReversed) storedX = width - 1 - storedX;
  if (turn.RowsReversed) storedY = height - 1 - storedY;
}

// Feeds a stored image row by row and checks every tile of every band, as soon as the band completes,
// against the upright picture: its pixels, its neighbours' overlap included, and nothing else; in two
// buffers taking turns and in one that the overlap lines move up in.
TEST(LevelBandTest, TilesCarryTheirNeighboursPixelsInEveryOrientation) {
  struct Case {
    uint8_t Orientation;
    uint32_t StoredWidth, StoredHeight;
    uint16_t Tile, Overlap;
  } const cases[] = {
      {1, 37, 29, 8, 0}, {1, 37, 29, 8, 1}, {1, 37, 29, 8, 3}, {1, 40, 33, 8, 4}, {1, 1, 30, 8, 2},
      {1, 30, 1, 8, 2},  {3, 37, 29, 8, 2}, {6, 37, 29, 8, 1}, {8, 29, 37, 8, 4}, {5, 5, 3, 8, 4},
  };
  for (const bool doubleBuffered : {true, false})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "orientation " << int(c.Orientation) << ", " << c.StoredWidth << " x "
                                      << c.StoredHeight << ", tile " << c.Tile << ", overlap " << c.Overlap
                                      << (doubleBuffered ? ", two buffers" : ", one buffer"));
      LevelShape shape;
      shape.StoredWidth = c.StoredWidth;
      shape.StoredHeight = c.StoredHeight;
      shape.Turn = OrientationOf(c.Orientation);
      const uint32_t width = shape.Turn.Transposed ? c.StoredHeight : c.StoredWidth;
      const uint32_t height = shape.Turn.Transposed ? c.StoredWidth : c.StoredHeight;
      shape.Grid = MakeTileGrid(width, height, c.Tile);
      shape.Overlap = c.Overlap;
      LevelBand band(shape, doubleBuffered);

      std::vector<std::vector<bool>> cut(shape.Grid.Columns, std::vector<bool>(shape.Grid.Rows));
      for (uint32_t y = 0; y < c.StoredHeight; ++y) {
        for (bool complete = band.Add(StoredRow(c.StoredWidth, y).data()); complete; complete = band.Advance()) {
          for (uint32_t i = 0; i < band.TileCount(); ++i) {
            const LevelTile tile = band.Tile(i);
            EXPECT_FALSE(cut[tile.Column][tile.Row]);
            cut[tile.Column][tile.Row] = true;
            const Span xs = TileSpan(tile.Column, shape.Grid.TileWidth, c.Overlap, width);
            const Span ys = TileSpan(tile.Row, shape.Grid.TileHeight, c.Overlap, height);
            ASSERT_EQ(tile.Pixels.Width, xs.End - xs.First);
            ASSERT_EQ(tile.Pixels.Height, ys.End - ys.First);
            std::vector<uint8_t> pixels(std::size_t{tile.Pixels.Width} * tile.Pixels.Height * 3);
            CopyTile(tile.Pixels, pixels.data());
            for (uint32_t ty = 0; ty < tile.Pixels.Height; ++ty)
              for (uint32_t tx = 0; tx < tile.Pixels.Width; ++tx) {
                uint32_t storedX = 0, storedY = 0;
                StoredPlace(shape.Turn, c.StoredWidth, c.StoredHeight, xs.First + tx, ys.First + ty, storedX, storedY);
                const uint8_t* pixel = &pixels[(std::size_t{ty} * tile.Pixels.Width + tx) * 3];
                ASSERT_EQ(pixel[0] + 256 * pixel[1], storedX)
                    << "tile " << tile.Column << "," << tile.Row << " at " << tx << "," << ty;
                ASSERT_EQ(pixel[2], storedY) << "tile " << tile.Column << "," << tile.Row << " at " << tx << "," << ty;
              }
          }
        }
      }
      for (const auto& column : cut)
        for (bool tile : column) EXPECT_TRUE(tile);
    }
}

// Prefaulting a buffer in parts backs every page the parts cover with memory, whatever their number, and
// changes no byte already written.
TEST(LargeBufferTest, PrefaultedPartsAreBackedAndKeepTheirBytes) {
  const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
  {
    // Where the kernel cannot populate pages (before Linux 5.14), prefaulting is left to the first writes.
    LargeBuffer probe(16 * page);
    const auto first = (reinterpret_cast<std::uintptr_t>(probe.data()) + page - 1) / page * page;
    if (::madvise(reinterpret_cast<void*>(first), page, MADV_POPULATE_WRITE) != 0)
      GTEST_SKIP() << "the kernel populates no pages";
  }
  for (const std::size_t parts : {1u, 3u, 8u}) {
    SCOPED_TRACE(std::to_string(parts) + " parts");
    LargeBuffer buffer(8 << 20);
    for (std::size_t i = 0; i < buffer.size(); i += page / 2) buffer.data()[i] = uint8_t(i / page + 1);
    // Written pages, and fresh ones: the whole pages of a buffer no one has touched yet.
    LargeBuffer fresh(8 << 20);
    const auto address = reinterpret_cast<std::uintptr_t>(fresh.data());
    const std::uintptr_t first = (address + page - 1) / page * page, end = (address + fresh.size()) / page * page;
    const auto missing = [&] {
      std::vector<unsigned char> resident((end - first) / page);
      EXPECT_EQ(::mincore(reinterpret_cast<void*>(first), end - first, resident.data()), 0);
      return std::count_if(resident.begin(), resident.end(), [](unsigned char in) { return (in & 1) == 0; });
    };
    const auto before = missing();
    for (std::size_t part = 0; part < parts; ++part) {
      buffer.Prefault(part, parts);
      fresh.Prefault(part, parts);
    }
    for (std::size_t i = 0; i < buffer.size(); i += page / 2) ASSERT_EQ(buffer.data()[i], uint8_t(i / page + 1)) << i;
    // The pages two parts share are left to the first write.
    if (before < 1000) GTEST_SKIP() << "the allocator gave pages it had touched already";
    EXPECT_LE(missing(), std::ptrdiff_t(parts) - 1) << "of " << before << " pages missing before";
  }
}

}  // namespace
}  // namespace pyratile
