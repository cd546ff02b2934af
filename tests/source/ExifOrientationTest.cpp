// The orientation read from an EXIF block: both byte orders, and every way a block can be damaged.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/Orientation.h"

namespace pyratile {
namespace {

using Bytes = std::vector<uint8_t>;

// An EXIF block whose first IFD holds the entries given (12 bytes each, already in the block's byte order).
Bytes Exif(bool bigEndian, const std::vector<Bytes>& entries) {
  Bytes block = {'E', 'x', 'i', 'f', 0, 0};
  const Bytes header = bigEndian ? Bytes{'M', 'M', 0, 42, 0, 0, 0, 8} : Bytes{'I', 'I', 42, 0, 8, 0, 0, 0};
  block.insert(block.end(), header.begin(), header.end());
  const auto count = static_cast<uint8_t>(entries.size());
  const Bytes counted = bigEndian ? Bytes{0, count} : Bytes{count, 0};
  block.insert(block.end(), counted.begin(), counted.end());
  for (const Bytes& entry : entries) block.insert(block.end(), entry.begin(), entry.end());
  return block;
}

const Bytes kBigSix = {0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0};
const Bytes kLittleEight = {0x12, 0x01, 3, 0, 1, 0, 0, 0, 8, 0, 0, 0};
const Bytes kBigOther = {0x01, 0x0f, 0, 2, 0, 0, 0, 4, 'A', 'B', 'C', 0};  // Make, an ASCII tag

TEST(ExifOrientationTest, ReadsTheTagInEitherByteOrderAndTakesAnythingElseAsUpright) {
  Bytes cut = Exif(true, {kBigOther, kBigSix});
  cut.resize(cut.size() - 6);
  Bytes notExif = Exif(true, {kBigSix});
  notExif[0] = 'X';
  Bytes noMagic = Exif(true, {kBigSix});
  noMagic[9] = 43;
  Bytes farIfd = Exif(true, {kBigSix});
  farIfd[13] = 200;
  Bytes wrongType = kBigSix;
  wrongType[3] = 4;  // LONG
  Bytes nine = kBigSix;
  nine[9] = 9;
  const struct {
    std::string Name;
    Bytes Block;
    uint8_t Expected;
  } cases[] = {
      {"big-endian, after another tag", Exif(true, {kBigOther, kBigSix}), 6},
      {"little-endian", Exif(false, {kLittleEight}), 8},
      {"no orientation tag", Exif(true, {kBigOther}), 1},
      {"cut inside the entries", cut, 1},
      {"not EXIF (XMP shares the marker)", notExif, 1},
      {"no TIFF header", noMagic, 1},
      {"IFD past the end", farIfd, 1},
      {"orientation of another type", Exif(true, {wrongType}), 1},
      {"orientation 9", Exif(true, {nine}), 1},
      {"empty", {}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ExifOrientation(c.Block.data(), c.Block.size()), c.Expected) << c.Name;
}

}  // namespace
}  // namespace pyratile
